#include "recording/StopAndSave.h"

#include "platform/mci/Mci.h"
#include "recording/DeviceCommands.h"
#include "recording/RecorderState.h"
#include "ui/RecorderDlg.h"

void StopAndSaveTake(CRecorderDlg& dlg, LPCSTR firstVerb)
{
    g_recording = 0;
    mciSendStringA(kStopWaveFile, nullptr, 0, nullptr);
    dlg.m_takeAwaitsSave = TRUE;
    if (dlg.MessageBox("ここまでを保存しますか?", "保存?", MB_ICONQUESTION | MB_YESNO) == IDYES) {
        // The take is saved into the folder the form shows now, under the
        // time the person said yes; a bad time box does not stop the save.
        dlg.UpdateData(TRUE);
        dlg.SaveTake(CTime::GetCurrentTime(), firstVerb);
    }
    mciSendStringA(kCloseWaveFile, nullptr, 0, nullptr);
    dlg.m_takeAwaitsSave = FALSE;
}
