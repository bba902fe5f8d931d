// The reservation and the recording clock: "予約" arms a one-shot recording
// between two times of day; each tick of ID_CLOCK_TIMER compares the local
// wall-clock time with them, starts the take at the start second and ends
// and saves it at the end second. A tick that comes late acts on the seconds
// it passed over (recording/DueSecond.h).
#include "recording/DeviceCommands.h"
#include "recording/DueSecond.h"
#include "recording/FormatValues.h"
#include "recording/RecorderState.h"
#include "ui/RecorderDlg.h"

#include "platform/power/KeepAwake.h"
#include "platform/mci/TakeEnd.h"
#include "platform/power/LidLock.h"
#include "platform/power/Wake.h"

#include <cstdio>
#include <utility>

namespace {

// Shorter than a second, so that every second of the clock gets a tick while
// ticks come on time.
constexpr UINT kTickPeriodMs = 999;

// The format command for `alias` from the form's texts as they are now;
// g_channelCount is assigned on the way, as every format command does.
CString FormatCommandFor(LPCSTR alias, const CRecorderDlg& dlg)
{
    g_channelCount = ChannelCount(dlg.m_channels);
    return BuildFormatCommand(alias, BitsValue(dlg.m_bits), g_channelCount, dlg.m_rate);
}

// Opens the probe, asks it for the form's format and closes it again.
// Returns the verdict on the format.
MCIERROR ProbeFormat(const CRecorderDlg& dlg)
{
    SendDeviceCommand(kOpenTestFile);
    const MCIERROR verdict = SendDeviceCommand(FormatCommandFor(kTestFileAlias, dlg));
    SendDeviceCommand(kCloseTestFile);
    return verdict;
}

bool InRange(int value, int highest)
{
    return value >= 0 && value <= highest;
}

// What a person reads in the desktop's list of programs holding off suspend.
CString AwakeReason(const ArmedSchedule& s)
{
    CString reason;
    reason.Format("Nivora: 予約録音 %02d:%02d:%02d-%02d:%02d:%02d", s.start.hour, s.start.minute, s.start.second,
                  s.end.hour, s.end.minute, s.end.second);
    return reason;
}

bool TimesAreValid(const CRecorderDlg& dlg)
{
    return InRange(dlg.m_startHour, 23) && InRange(dlg.m_endHour, 23) && InRange(dlg.m_startMin, 59)
        && InRange(dlg.m_endMin, 59) && InRange(dlg.m_startSec, 59) && InRange(dlg.m_endSec, 59);
}

// The start second the reservation was armed for. The end's alarm counts
// from it, so that the tick that starts the take reads the clock only once;
// a start the computer slept through starts the take at the first tick after
// it, and the end it is due to have still counts from that start.
std::time_t g_armedStart = 0;

// From the moment the wake alarm aims at, shortly before the start, a closed
// lid must not put the woken computer back to sleep; further ahead a closed
// lid suspends as its owner set it, and the alarm brings the computer back.
void HoldLidWhenDue(std::time_t now)
{
    if (g_armedStart - nivora::kWakeLeadSeconds <= now)
        nivora::HoldLid("Nivora", AwakeReason(g_schedule));
}

void Arm(CRecorderDlg& dlg)
{
    dlg.UpdateData(TRUE);
    g_schedule.start = TimeOfDay{ dlg.m_startHour, dlg.m_startMin, dlg.m_startSec };
    g_schedule.end = TimeOfDay{ dlg.m_endHour, dlg.m_endMin, dlg.m_endSec };
    dlg.EnableForm(FALSE);
    dlg.SetWindowText(CRecorderDlg::kTitleArmed);
    g_lastReading = CTime::GetCurrentTime().GetTime();
    dlg.SetTimer(ID_CLOCK_TIMER, kTickPeriodMs, nullptr);
    nivora::KeepAwake("Nivora", AwakeReason(g_schedule));
    g_armedStart = NextDueSecond(g_schedule.start, *g_lastReading);
    nivora::WakeBefore(g_armedStart);
    HoldLidWhenDue(*g_lastReading);
}

// The clock passed over the start and the end second between two ticks:
// there is nothing left to record, and the reservation waits for the next
// day. Said once, on stderr, so that a person can tell why no take came.
void ReportWindowPassed(time_t previous, const CTime& now)
{
    std::fprintf(stderr,
                 "nivora: the clock passed over the whole reservation %02d:%02d:%02d-%02d:%02d:%02d "
                 "between %s and %s; it stays armed for the next day\n",
                 g_schedule.start.hour, g_schedule.start.minute, g_schedule.start.second, g_schedule.end.hour,
                 g_schedule.end.minute, g_schedule.end.second,
                 CTime(previous).Format("%Y-%m-%d %H:%M:%S").str().c_str(),
                 now.Format("%Y-%m-%d %H:%M:%S").str().c_str());
    std::fflush(stderr);
}

// The reservation waits for the next day's start: woken before that one, and
// a closed lid suspends until then.
void ArmForTheNextDay(const CTime& now)
{
    g_armedStart = NextDueSecond(g_schedule.start, now.GetTime() + 1);
    nivora::WakeBefore(g_armedStart);
    nivora::ReleaseLid();
}

// g_recording is set before anything can show a box, so a tick delivered
// while one is open can only end the take.
void StartTake(CRecorderDlg& dlg)
{
    g_recording = 1;
    // Taken already unless the ticks passed over the moment before the start.
    nivora::HoldLid("Nivora", AwakeReason(g_schedule));
    nivora::WakeBefore(NextDueSecond(g_schedule.end, g_armedStart + 1));
    dlg.SetWindowText(CRecorderDlg::kTitleRecording);
    if (SendDeviceCommand(kOpenWaveFile) != 0)
        dlg.MessageBox("作成の失敗", "error", MB_OK);
    const CString format = FormatCommandFor(kWaveFileAlias, dlg);
    if (SendDeviceCommand(format) != 0)
        dlg.MessageBox(format, "error", MB_OK);
    SendDeviceCommand(kRecordWaveFile);
}

// g_recording is cleared and the timer killed before anything else, so no
// tick runs while the take is being saved; the lid stays held until the
// take is saved. The take is named after this tick; it holds audio up to
// `due`, the end second it was due to end at, when the computer slept
// through that second.
void EndTake(CRecorderDlg& dlg, CTime endSecond, time_t due)
{
    g_recording = 0;
    StopClockBeforeSave(dlg);
    nivora::TakeDueToEndAt(kWaveFileAlias, due);
    SendDeviceCommand(kStopWaveFileAtEnd);
    dlg.m_takeAwaitsSave = TRUE;
    dlg.SaveTake(endSecond, kSaveVerbTwoBlanks);
    SendDeviceCommand(kCloseWaveFile);
    dlg.m_takeAwaitsSave = FALSE;
    nivora::ReleaseLid();
    dlg.EnableForm(TRUE);
    dlg.SetWindowText(CRecorderDlg::kTitleIdle);
}

} // namespace

void CRecorderDlg::OnReserve()
{
    // A failed transfer has shown its own message; the checks below judge
    // the values it left.
    UpdateData(TRUE);
    const MCIERROR formatVerdict = ProbeFormat(*this);
    if (!TimesAreValid(*this)) {
        MessageBox("数値が間違っています", "入れ直してください", MB_ICONERROR | MB_OK);
        return;
    }
    if (formatVerdict != 0) {
        MessageBox("このコンピュータはこの設定をサポートしません。\n再設定してください。", "Nivora",
                   MB_ICONERROR | MB_OK);
        return;
    }
    Arm(*this);
}

void CRecorderDlg::OnTimer(UINT_PTR nIDEvent)
{
    // One reading serves the comparisons and the name of the saved take.
    const CTime now = CTime::GetCurrentTime();
    // Kept before a branch can show a box: a tick inside it goes on from
    // this one, and this one's seconds do not come again.
    const time_t previous = std::exchange(g_lastReading, now.GetTime()).value_or(now.GetTime());
    if (g_recording == 0) {
        const auto start = TimeHasCome(g_schedule.start, previous, now.GetTime());
        // An end that began after the start, by this tick, closed the window.
        if (start && LastBeginning(g_schedule.end, *start, TickReading(now.GetTime()))) {
            ReportWindowPassed(previous, now);
            ArmForTheNextDay(now);
        } else if (start) {
            StartTake(*this);
        } else {
            HoldLidWhenDue(now.GetTime());
        }
    } else if (g_recording == 1) {
        if (const auto end = TimeHasCome(g_schedule.end, previous, now.GetTime()))
            EndTake(*this, now, end->at);
    }
    CDialog::OnTimer(nIDEvent);
}
