// CFolderDlg: initialisation, OK and Cancel are the framework dialog's own.
#include "ui/FolderDlg.h"

BEGIN_MESSAGE_MAP(CFolderDlg, CDialog)
END_MESSAGE_MAP()

CFolderDlg::CFolderDlg(CWnd* pParent) : CDialog(CFolderDlg::IDD, pParent) {}

CFolderDlg::~CFolderDlg() = default;

void CFolderDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_FOLDER, m_folder);
}
