#pragma once
// When a time of day next comes: the second the clock's tick will see the
// local wall clock read it, for the wake alarm that must go off before it.
#include "recording/RecorderState.h"

#include <ctime>

// The first second at or after `from` (seconds since the epoch) whose local
// time reads `time`. A time the clock skips (the hour lost to daylight
// saving) is not read that day; a time it reads twice comes first at its
// first reading. -1 when the zone never reads it within a week.
std::time_t NextDueSecond(const TimeOfDay& time, std::time_t from);
