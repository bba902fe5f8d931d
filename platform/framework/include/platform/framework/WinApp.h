#pragma once
// CWinApp: the one application object, its names, its profile (settings
// file) operations and help routing; and the program entry AfxWinMain.
#include "platform/framework/Wnd.h"

#include <string>
#include <string_view>

namespace nivora {

// The four names derived from the executable's path.
struct AppNames {
    std::string exeName;       // file name without folder and extension
    std::string appName;       // the executable name
    std::string helpFilePath;  // the path without extension, then ".HLP"
    std::string profileName;   // exeName + ".INI", no folder
};

// Folders end at "\", "/" or ":". The extension is cut at the last "." of
// the last path component only: a dot in a folder name never cuts, and a
// file name without a dot (or whose only dot starts it) stays whole. Paths
// of any length.
AppNames DeriveAppNames(std::string_view exePath);

// The executable's path from the target of /proc/self/exe. Once the file
// has been replaced or removed while the program runs (a rebuild does that),
// the kernel adds " (deleted)" to the target; that is no part of the name,
// and keeping it would send the settings to another file.
std::string ExecutablePathFromLink(std::string_view linkTarget);

} // namespace nivora

class CWinApp : public CCmdTarget {
public:
    // Registers this object as the application (AfxGetApp). Exactly one may
    // exist; the names stay empty until the entry (or a test) sets them.
    explicit CWinApp(LPCSTR appName = nullptr);
    ~CWinApp() override;

    LPCSTR m_pszAppName = "";
    LPCSTR m_pszExeName = "";
    LPCSTR m_pszHelpFilePath = "";
    LPCSTR m_pszProfileName = "";
    CWnd* m_pMainWnd = nullptr;

    virtual BOOL InitInstance();
    // Writes nothing; its result is the process's exit code.
    virtual int ExitInstance();
    // The application's own message loop, for an InitInstance that returns TRUE.
    virtual int Run();

    // The settings file m_pszProfileName, through the private profile
    // functions. Strings come back through a 4096-byte buffer; a nullptr
    // default reads as "". Integers come back signed.
    int GetProfileInt(LPCSTR section, LPCSTR entry, int nDefault);
    CString GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR def = nullptr);
    BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int nValue);
    BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value);

    HICON LoadIcon(UINT nIDResource) const;

    // Asks the help viewer for `data` in m_pszHelpFilePath; when it cannot,
    // shows "ﾍﾙﾌﾟの起動に失敗しました。" (MB_OK | MB_ICONEXCLAMATION).
    void WinHelp(DWORD_PTR data, UINT command = HELP_CONTEXT);

    // ID_HELP: the topic HID_BASE_RESOURCE + the template id of the dialog
    // that holds the focus (else the innermost modal dialog, else the main
    // window's).
    afx_msg void OnHelp();

    // Replaces the four names (the entry does this from /proc/self/exe).
    void SetAppNames(const nivora::AppNames& names);

    // Kept for the original's start-up sequence: it gave dialog controls a
    // three-dimensional look on old system versions; Qt styles do that
    // already. Returns TRUE.
    BOOL Enable3dControlsStatic();

    DECLARE_MESSAGE_MAP()

private:
    nivora::AppNames m_names;
};

CWinApp* AfxGetApp();
LPCSTR AfxGetAppName();   // "" when there is no application object
CWnd* AfxGetMainWnd();

// Dialogs here host no embedded components; kept for the original's
// start-up sequence, does nothing.
void AfxEnableControlContainer();

// A message box captioned with the application name, owned by the innermost
// modal dialog (else the main window). Returns the button's id.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);

// The program entry: creates the QApplication (which does not quit when its
// last window closes), installs the dialog font's substitute, derives the
// names from /proc/self/exe, calls InitInstance and, when it returns FALSE,
// ExitInstance, whose result it returns. Without a display to show windows
// on it writes one line to stderr and returns 1 before any of that.
int AfxWinMain(int argc, char** argv);
