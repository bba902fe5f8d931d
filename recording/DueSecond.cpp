#include "recording/DueSecond.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace {

constexpr long long kDay = 86400;

long long SecondOfDay(const TimeOfDay& time)
{
    return time.hour * 3600LL + time.minute * 60LL + time.second;
}

long long DayOf(long long reading)
{
    return reading >= 0 ? reading / kDay : (reading - kDay + 1) / kDay;
}

// The local reading of an epoch second.
long long ReadingOf(time_t at)
{
    using namespace std::chrono;
    const CTime local(at);
    const sys_days date{ year{ local.GetYear() } / local.GetMonth() / local.GetDay() };
    return date.time_since_epoch().count() * kDay
        + SecondOfDay({ local.GetHour(), local.GetMinute(), local.GetSecond() });
}

// The local clock's offset from the epoch count at an epoch second.
long long OffsetAt(time_t at)
{
    return ReadingOf(at) - at;
}

// The moments the local reading `reading` begins: at most two (an hour
// repeated); for a reading the clock skips, the first second after the skip.
// The offsets come from a day either side, beyond any zone's distance from
// UTC: a change of offset between them is the one that matters here.
std::array<std::optional<DueSecond>, 2> BeginningsOf(long long reading)
{
    const time_t before = static_cast<time_t>(reading - OffsetAt(static_cast<time_t>(reading - kDay)));
    const time_t after = static_cast<time_t>(reading - OffsetAt(static_cast<time_t>(reading + kDay)));
    std::array<std::optional<DueSecond>, 2> found;
    size_t count = 0;
    for (const time_t at : { std::min(before, after), std::max(before, after) })
        if (ReadingOf(at) == reading && (count == 0 || found[0]->at != at))
            found[count++] = DueSecond{ at, reading };
    if (count > 0 || before == after)
        return found;
    // Skipped: the clock reads less than `reading` at one end, more at the
    // other; the first second past it is where the skip lands.
    time_t low = std::min(before, after), high = std::max(before, after);
    if (!(ReadingOf(low) < reading && ReadingOf(high) > reading))
        return found;
    while (high - low > 1) {
        const time_t middle = low + (high - low) / 2;
        (ReadingOf(middle) < reading ? low : high) = middle;
    }
    if (ReadingOf(high) > reading)
        found[0] = DueSecond{ high, reading };
    return found;
}

} // namespace

DueSecond TickReading(time_t at)
{
    return DueSecond{ at, ReadingOf(at) };
}

std::optional<DueSecond> LastBeginning(const TimeOfDay& time, DueSecond after, DueSecond upTo)
{
    if (!(after < upTo))
        return std::nullopt;
    // A day before and after the readings' dates: a repeated hour can put a
    // date's time after the other end's reading.
    const long long lowest = DayOf(std::min(after.reading, upTo.reading)) - 1;
    const long long highest = DayOf(std::max(after.reading, upTo.reading)) + 1;
    std::optional<DueSecond> latest;
    std::optional<long long> foundOn;
    // From the latest date back; a date two before one with a beginning in
    // range cannot hold a later one, so a long gap costs a few dates.
    for (long long day = highest; day >= lowest && !(foundOn && day <= *foundOn - 2); --day) {
        for (const auto& beginning : BeginningsOf(day * kDay + SecondOfDay(time))) {
            if (beginning && after < *beginning && *beginning <= upTo && (!latest || *latest < *beginning)) {
                latest = beginning;
                if (!foundOn)
                    foundOn = day;
            }
        }
    }
    return latest;
}

std::optional<DueSecond> TimeHasCome(const TimeOfDay& time, time_t previous, time_t now)
{
    const DueSecond tick = TickReading(now);
    if (DayOf(tick.reading) * kDay + SecondOfDay(time) == tick.reading)
        return tick;  // the tick falls within it
    return LastBeginning(time, TickReading(previous), tick);
}

std::time_t NextDueSecond(const TimeOfDay& time, std::time_t from)
{
    // From the day before `from`'s: a time read twice can come after it.
    const long long first = DayOf(ReadingOf(from)) - 1;
    for (long long day = first; day <= first + 8; ++day) {
        std::time_t earliest = -1;
        for (const auto& beginning : BeginningsOf(day * kDay + SecondOfDay(time)))
            if (beginning && beginning->at >= from && (earliest < 0 || beginning->at < earliest))
                earliest = beginning->at;
        if (earliest >= 0)
            return earliest;
    }
    return -1;
}
