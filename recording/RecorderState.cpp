/*
 * Defines the state shared across handlers and the two clock-stopping routines; the full stop is
 * the before-save one plus releasing the lid.
 */
#include "recording/RecorderState.h"

#include "platform/power/KeepAwake.h"
#include "platform/power/LidLock.h"
#include "platform/power/Wake.h"
#include "ui/resource.h"

ArmedSchedule g_schedule;
int g_recording = 0;
CString g_channelCount;
std::optional<time_t> g_lastReading;

void StopClockBeforeSave(CWnd& dlg)
{
    dlg.KillTimer(ID_CLOCK_TIMER);
    nivora::LetSleep();
    nivora::NoWake();
}

void StopClock(CWnd& dlg)
{
    StopClockBeforeSave(dlg);
    nivora::ReleaseLid();
}
