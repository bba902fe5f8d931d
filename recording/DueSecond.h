#pragma once
// When a time of day has come at a tick of the clock, and when it next
// comes, for the wake alarm that must go off before it.
//
// A time of day has come at a tick when the tick falls within that second,
// or when that second began after the previous tick and no later than this
// one: a tick that comes late (the computer slept, the process was stopped,
// the clock was stepped forward) acts on what it passed over. The seconds
// are epoch seconds, so a clock set backwards passes nothing over.
//
// A time of day on one local date begins at each epoch second the local
// clock reads it: once, twice in an hour the clock repeats, and never in an
// hour it skips. A skipped time begins at the first second after the skip,
// which the clock passes over like a late tick would.
#include "recording/RecorderState.h"

#include <compare>
#include <ctime>
#include <optional>

// A moment a time of day begins: the epoch second, and the local reading it
// stands for (date and time of day counted in seconds, every day 86400 long).
// The two orders agree except for times skipped together, which begin at the
// same second in the order of their readings.
struct DueSecond {
    time_t at = 0;
    long long reading = 0;
    auto operator<=>(const DueSecond&) const = default;
};

// A tick of the clock: the epoch second it reads and the local reading.
DueSecond TickReading(time_t at);

// The latest moment in (after, upTo] at which `time` begins on any local
// date; nothing when there is none (an empty interval included).
std::optional<DueSecond> LastBeginning(const TimeOfDay& time, DueSecond after, DueSecond upTo);

// Whether `time` has come at the tick reading `now`, the previous tick (or
// the arming) having read `previous`; the moment it came, the latest one.
std::optional<DueSecond> TimeHasCome(const TimeOfDay& time, time_t previous, time_t now);

// The first second at or after `from` (seconds since the epoch) at which
// `time` begins: its first reading when the clock reads it twice, the first
// second after the skip when the clock skips it. -1 when it does not come
// within a week.
std::time_t NextDueSecond(const TimeOfDay& time, std::time_t from);
