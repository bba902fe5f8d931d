// The application object and the process entry (built into the executable
// only, not into the program library).
#include "app/RecorderApp.h"

#include "app/SettingsStore.h"
#include "platform/mci/TakeRecovery.h"
#include "recording/SaveCommand.h"
#include "ui/RecorderDlg.h"

BEGIN_MESSAGE_MAP(CRecorderApp, CWinApp)
    ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

CRecorderApp::CRecorderApp() = default;

CRecorderApp::~CRecorderApp() = default;

CRecorderApp theApp;

BOOL CRecorderApp::InitInstance()
{
    // Both calls are kept for the original's start-up order; neither has
    // anything to do here (no dialog hosts embedded components, and Qt's
    // styles already draw controls in relief).
    AfxEnableControlContainer();
    Enable3dControlsStatic();

    // Takes a crash or a killed process left in the cache are saved where
    // the form saves, under the name a save at their last second would
    // have had; the dialog does not wait for them.
    nivora::RecoverInterruptedTakes([folder = ReadFolder()](std::time_t moment) {
        return std::string(static_cast<LPCSTR>(SavePath(folder, TakeFileName(CTime(moment)))));
    });

    CRecorderDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    // The dialog has ended: return FALSE so that no message loop of the
    // application's own starts and the process ends.
    return FALSE;
}

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
