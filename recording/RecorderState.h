#pragma once
// State the clock, the stop and leave handlers and the settings store share.
// All of it lives on the user-interface thread; nothing here is locked.
#include "platform/framework/Framework.h"

#include <ctime>
#include <optional>

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

struct ArmedSchedule {
    TimeOfDay start;
    TimeOfDay end;
};

extern ArmedSchedule g_schedule;  // the armed times; all 0 at start-up
extern int g_recording;           // 1 from the start second until the take is stopped
extern CString g_channelCount;    // "2" or "1", set just before each format command
// The clock's last reading: the arming moment, then each tick's. A second
// that began after it and no later than the next tick has come at that tick.
extern std::optional<time_t> g_lastReading;

// Kills the clock timer, lets the desktop suspend again, wants it woken no
// more and lets a closed lid suspend it: the hold and the wake alarm taken
// when a reservation is armed, and the lid lock taken shortly before its
// start, last exactly as long as the clock runs, so every handler that
// stops the clock goes through here.
void StopClock(CWnd& dlg);

// StopClock for the end of a take, which saves it next: a laptop closed
// during the take stays awake until the take is saved, and the caller lets
// the lid go (nivora::ReleaseLid) once it is.
void StopClockBeforeSave(CWnd& dlg);
