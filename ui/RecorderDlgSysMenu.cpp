// The main dialog's window menu: the About entry and the system commands.
#include "ui/AboutDlg.h"
#include "ui/RecorderDlg.h"

// Step 2 of the initialisation: a separator and the About entry at the end
// of the window menu. Without a window menu or without the entry's text,
// nothing is added.
void CRecorderDlg::AddAboutEntry()
{
    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu == nullptr)
        return;
    CString strAboutMenu;
    strAboutMenu.LoadString(IDS_ABOUTBOX);
    if (strAboutMenu.IsEmpty())
        return;
    pSysMenu->AppendMenu(MF_SEPARATOR);
    pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
}

// The low four bits of a system command are the platform's: every command
// from IDM_ABOUTBOX to IDM_ABOUTBOX + 15 opens the About box. Everything
// else gets the default processing, arguments unchanged.
void CRecorderDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}
