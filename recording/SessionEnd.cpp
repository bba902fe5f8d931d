// The end of the session (logout, shutdown, a lost display) while the dialog
// runs: nobody is there to answer a box, and the process is gone once this
// handler returns. A take that is recording, or stopped and waiting for the
// question about saving it or for its save, is saved as it stands into the
// folder the form's folder box shows, named after this moment. The settings
// are not written, as for every end other than "終了", Esc or the close box.
#include "recording/DeviceCommands.h"
#include "recording/RecorderState.h"
#include "recording/SaveCommand.h"
#include "ui/RecorderDlg.h"


void CRecorderDlg::OnEndSession(BOOL bEnding)
{
    if (bEnding) {
        // No tick may start or end a take from inside this handler's work.
        StopClock(*this);
        if (g_recording == 1 || m_takeAwaitsSave) {
            if (g_recording == 1) {
                g_recording = 0;
                SendDeviceCommand(kStopWaveFile);
            }
            // The box's own text: a folder typed into a prompt served only
            // the attempt it was typed for, and a transfer could show a box.
            CString folder;
            GetDlgItemText(IDC_FOLDER, folder);
            const CString command
                = BuildSaveCommand(kSaveVerbTwoBlanks, folder, TakeFileName(CTime::GetCurrentTime()));
            // A take that could not be saved is not closed: the device leaves
            // it in the cache folder when the process ends.
            if (SendDeviceCommand(command) == 0) {
                SendDeviceCommand(kCloseWaveFile);
                m_takeAwaitsSave = FALSE;
            }
        }
    }
    CDialog::OnEndSession(bEnding);
}
