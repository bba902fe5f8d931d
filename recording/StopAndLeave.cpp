// The stop button and leaving the dialog ("終了", Esc, the close box).
#include "app/SettingsStore.h"
#include "recording/DeviceCommands.h"
#include "recording/RecorderState.h"
#include "recording/StopAndSave.h"
#include "ui/RecorderDlg.h"


namespace {

// Stores the form as it stands after one more transfer, whose failure (a
// time box that is no whole number) leaves the members it did not reach as
// they were; the armed times give way to the form's.
void StoreForm(CRecorderDlg& dlg)
{
    dlg.UpdateData(TRUE);
    g_schedule.start = TimeOfDay{ dlg.m_startHour, dlg.m_startMin, dlg.m_startSec };
    g_schedule.end = TimeOfDay{ dlg.m_endHour, dlg.m_endMin, dlg.m_endSec };
    WriteSettings(dlg.m_folder, g_schedule, dlg.m_rate, dlg.m_bits, dlg.m_channels);
}

// What OK and Cancel share before each ends the dialog its own way: no
// question, the clock gone at once, a running take stopped and offered for
// saving, the form stored.
void Leave(CRecorderDlg& dlg)
{
    StopClock(dlg);
    if (g_recording == 1)
        StopAndSaveTake(dlg, kSaveVerbTwoBlanks);
    StoreForm(dlg);
}

} // namespace

// The clock keeps ticking while the question is open: the take may end, or
// begin, before the answer, and the answer acts on the state it finds.
void CRecorderDlg::OnStop()
{
    if (MessageBox("中止/停止しますか?", "本当?", MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    StopClock(*this);
    if (g_recording == 1)
        StopAndSaveTake(*this, kSaveVerbOneBlank);
    EnableForm(TRUE);
    SetWindowText(kTitleIdle);
}

// Ends the dialog only when the final transfer succeeds; otherwise it stays
// open with the clock gone and the form and title as they were, and the stop
// button brings it back to idle.
void CRecorderDlg::OnOK()
{
    Leave(*this);
    CDialog::OnOK();
}

void CRecorderDlg::OnCancel()
{
    Leave(*this);
    CDialog::OnCancel();
}
