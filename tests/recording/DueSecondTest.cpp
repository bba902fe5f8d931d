// When a time of day next comes, in zones with and without daylight saving:
// the second the wake alarm is set before.
#include "recording/DueSecond.h"
#include "tests/support/ScopedProcessState.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

// Central Europe: the clock skips 02:00-03:00 on the last Sunday of March
// (29 March 2026, at 01:00 UTC) and reads 02:00-03:00 twice on the last
// Sunday of October (25 October 2026, back at 01:00 UTC).
constexpr const char* kEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kJapan = "JST-9";

// "2026-06-10 08:00:00" in UTC, as seconds since the epoch.
std::time_t Utc(const char* text)
{
    std::tm parts{};
    strptime(text, "%Y-%m-%d %H:%M:%S", &parts);
    return timegm(&parts);
}

struct DueCase {
    const char* name;
    const char* zone;
    const char* from;  // UTC
    TimeOfDay time;    // local
    const char* due;   // UTC
};

void PrintTo(const DueCase& c, std::ostream* os) { *os << c.name; }

class NextDueSecondTest : public ::testing::TestWithParam<DueCase> {};

TEST_P(NextDueSecondTest, IsTheFirstSecondTheClockReadsIt)
{
    const DueCase& c = GetParam();
    nivora::test::ScopedEnv zone("TZ", std::string(c.zone));
    tzset();
    const std::time_t due = NextDueSecond(c.time, Utc(c.from));
    EXPECT_EQ(due, Utc(c.due)) << "differs by " << (due - Utc(c.due)) << " s";
}

INSTANTIATE_TEST_SUITE_P(
    Zones, NextDueSecondTest,
    ::testing::Values(
        DueCase{"LaterToday", kEurope, "2026-06-10 07:59:58", {10, 0, 0}, "2026-06-10 08:00:00"},
        DueCase{"ThisVerySecond", kEurope, "2026-06-10 08:00:00", {10, 0, 0}, "2026-06-10 08:00:00"},
        DueCase{"JustPassedSoTomorrow", kEurope, "2026-06-10 08:00:01", {10, 0, 0}, "2026-06-11 08:00:00"},
        DueCase{"MidnightNext", kEurope, "2026-06-10 21:59:59", {0, 0, 0}, "2026-06-10 22:00:00"},
        DueCase{"LastSecondOfTheDay", kEurope, "2026-06-10 21:59:59", {23, 59, 59}, "2026-06-10 21:59:59"},
        DueCase{"MidnightIntoANewYear", kJapan, "2026-12-31 14:59:59", {0, 0, 0}, "2026-12-31 15:00:00"},
        DueCase{"MorningNextDayWithoutSaving", kJapan, "2026-06-10 03:00:00", {11, 0, 0}, "2026-06-11 02:00:00"},
        DueCase{"SkippedHourComesTheNextDay", kEurope, "2026-03-29 00:00:00", {2, 30, 0}, "2026-03-30 00:30:00"},
        DueCase{"AfterTheSkippedHour", kEurope, "2026-03-29 00:00:00", {3, 30, 0}, "2026-03-29 01:30:00"},
        DueCase{"BeforeTheSkippedHour", kEurope, "2026-03-28 23:00:00", {1, 59, 59}, "2026-03-29 00:59:59"},
        DueCase{"DoubledHourFirstReading", kEurope, "2026-10-24 22:00:00", {2, 30, 0}, "2026-10-25 00:30:00"},
        DueCase{"DoubledHourSecondReading", kEurope, "2026-10-25 00:45:00", {2, 30, 0}, "2026-10-25 01:30:00"},
        DueCase{"AfterBothReadings", kEurope, "2026-10-25 01:45:00", {2, 30, 0}, "2026-10-26 01:30:00"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
