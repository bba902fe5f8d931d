// When a time of day has come, in epoch seconds: the seconds a tick passed
// over since the previous one, across midnight, long sleeps, a clock set
// back, and the hours that daylight saving time skips and repeats.
#include "recording/DueSecond.h"

#include "tests/support/MainDialogFixture.h"
#include "tests/support/ScopedProcessState.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <ostream>
#include <string>

namespace nivora::test {
namespace {

constexpr const char* kBerlinRules = "CET-1CEST,M3.5.0,M10.5.0/3";

// A local date and time; isDst picks the pass of a repeated hour.
struct At {
    int year, month, day, hour, minute, second;
    int isDst = -1;
    time_t Epoch() const { return Local(year, month, day, hour, minute, second, isDst); }
};

struct Case {
    const char* name;
    const char* zone;
    TimeOfDay time;
    At previous;
    At now;
    std::optional<At> came;  // the moment it came: nothing when it has not
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DueSecondTest : public ::testing::TestWithParam<Case> {};

TEST_P(DueSecondTest, TimeHasComeAtItsLatestBeginning)
{
    const Case& c = GetParam();
    ScopedTimeZone zone(c.zone);
    const auto came = TimeHasCome(c.time, c.previous.Epoch(), c.now.Epoch());
    ASSERT_EQ(came.has_value(), c.came.has_value());
    if (came) {
        EXPECT_EQ(came->at, c.came->Epoch()) << CTime(came->at).Format("%Y-%m-%d %H:%M:%S").str();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rule, DueSecondTest,
    ::testing::Values(
        Case{ "TickWithinTheSecond", "UTC0", { 10, 0, 0 }, { 2024, 5, 1, 9, 59, 59 }, { 2024, 5, 1, 10, 0, 0 },
              At{ 2024, 5, 1, 10, 0, 0 } },
        Case{ "SecondTickWithinTheSameSecond", "UTC0", { 10, 0, 0 }, { 2024, 5, 1, 10, 0, 0 },
              { 2024, 5, 1, 10, 0, 0 }, At{ 2024, 5, 1, 10, 0, 0 } },
        Case{ "NotYet", "UTC0", { 10, 0, 0 }, { 2024, 5, 1, 9, 59, 58 }, { 2024, 5, 1, 9, 59, 59 }, std::nullopt },
        Case{ "JustPast", "UTC0", { 10, 0, 0 }, { 2024, 5, 1, 10, 0, 0 }, { 2024, 5, 1, 10, 0, 1 }, std::nullopt },
        Case{ "PassedOver", "UTC0", { 10, 0, 0 }, { 2024, 5, 1, 9, 59, 59 }, { 2024, 5, 1, 10, 0, 2 },
              At{ 2024, 5, 1, 10, 0, 0 } },
        // The previous tick read the second itself: it came then, not now.
        Case{ "CameAtThePreviousTick", "UTC0", { 10, 0, 0 }, { 2024, 5, 1, 10, 0, 0 }, { 2024, 5, 1, 10, 5, 0 },
              std::nullopt },
        Case{ "AcrossMidnight", "UTC0", { 0, 0, 0 }, { 2024, 5, 1, 23, 59, 59 }, { 2024, 5, 2, 0, 0, 3 },
              At{ 2024, 5, 2, 0, 0, 0 } },
        Case{ "AcrossTheYearsEnd", "UTC0", { 23, 59, 59 }, { 2024, 12, 31, 23, 0, 0 }, { 2025, 1, 1, 1, 0, 0 },
              At{ 2024, 12, 31, 23, 59, 59 } },
        Case{ "LongSleepComesAtItsLatest", "UTC0", { 10, 0, 0 }, { 2024, 5, 1, 9, 0, 0 }, { 2024, 9, 3, 12, 0, 0 },
              At{ 2024, 9, 3, 10, 0, 0 } },
        Case{ "LongSleepEndingBeforeItsTimeComesAtTheDayBefore", "UTC0", { 10, 0, 0 }, { 2024, 5, 1, 9, 0, 0 },
              { 2024, 9, 3, 8, 0, 0 }, At{ 2024, 9, 2, 10, 0, 0 } },
        Case{ "ClockSetBackPassesNothingOver", "UTC0", { 10, 0, 0 }, { 2024, 5, 1, 11, 0, 0 },
              { 2024, 5, 1, 9, 0, 0 }, std::nullopt },
        Case{ "ClockSetBackIntoTheSecond", "UTC0", { 10, 0, 0 }, { 2024, 5, 1, 11, 0, 0 },
              { 2024, 5, 1, 10, 0, 0 }, At{ 2024, 5, 1, 10, 0, 0 } },
        Case{ "ClockSetBackADayPassesNothingOver", "UTC0", { 10, 0, 0 }, { 2024, 5, 2, 9, 0, 0 },
              { 2024, 5, 1, 11, 0, 0 }, std::nullopt },
        // 31 March 2024, 02:00 CET to 03:00 CEST: a skipped time comes at the jump.
        Case{ "SkippedTimeComesAtTheJump", kBerlinRules, { 2, 30, 0 }, { 2024, 3, 31, 1, 59, 59 },
              { 2024, 3, 31, 3, 0, 0 }, At{ 2024, 3, 31, 3, 0, 0 } },
        Case{ "SkippedTimeAfterTheJumpHasNotComeAgain", kBerlinRules, { 2, 30, 0 }, { 2024, 3, 31, 3, 0, 0 },
              { 2024, 3, 31, 3, 0, 1 }, std::nullopt },
        Case{ "SkippedTimeBeforeTheJumpHasNotCome", kBerlinRules, { 2, 30, 0 }, { 2024, 3, 31, 1, 0, 0 },
              { 2024, 3, 31, 1, 59, 59 }, std::nullopt },
        Case{ "TimeAfterTheSkipComesOnTime", kBerlinRules, { 3, 0, 1 }, { 2024, 3, 31, 1, 59, 59 },
              { 2024, 3, 31, 3, 0, 0 }, std::nullopt },
        // 27 October 2024, 03:00 CEST to 02:00 CET: a repeated time comes twice.
        Case{ "RepeatedTimeFirstPass", kBerlinRules, { 2, 30, 0 }, { 2024, 10, 27, 2, 29, 58, 1 },
              { 2024, 10, 27, 2, 30, 1, 1 }, At{ 2024, 10, 27, 2, 30, 0, 1 } },
        Case{ "RepeatedTimeSecondPass", kBerlinRules, { 2, 30, 0 }, { 2024, 10, 27, 2, 29, 58, 0 },
              { 2024, 10, 27, 2, 30, 1, 0 }, At{ 2024, 10, 27, 2, 30, 0, 0 } },
        Case{ "SleepOverBothPassesComesAtTheSecond", kBerlinRules, { 2, 30, 0 }, { 2024, 10, 27, 2, 0, 0, 1 },
              { 2024, 10, 27, 2, 40, 0, 0 }, At{ 2024, 10, 27, 2, 30, 0, 0 } },
        Case{ "SleepIntoTheSecondPassBeforeTheTime", kBerlinRules, { 2, 30, 0 }, { 2024, 10, 27, 2, 20, 0, 1 },
              { 2024, 10, 27, 2, 10, 0, 0 }, At{ 2024, 10, 27, 2, 30, 0, 1 } },
        // The clock goes from 02:59:59 CEST back to 02:00:00 CET: one second on.
        Case{ "FallBackPassesNothingOver", kBerlinRules, { 2, 30, 0 }, { 2024, 10, 27, 2, 59, 59, 1 },
              { 2024, 10, 27, 2, 0, 0, 0 }, std::nullopt },
        // Half-hour daylight saving time (Lord Howe Island): 02:00 becomes 02:30.
        Case{ "HalfHourSkip", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", { 2, 15, 0 }, { 2024, 10, 6, 1, 59, 59 },
              { 2024, 10, 6, 2, 30, 0 }, At{ 2024, 10, 6, 2, 30, 0 } },
        Case{ "ZoneFileBerlinSkip", "Europe/Berlin", { 2, 0, 0 }, { 2024, 3, 31, 1, 59, 59 },
              { 2024, 3, 31, 3, 0, 0 }, At{ 2024, 3, 31, 3, 0, 0 } }),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Times skipped together come at the same second, in the order of the day.
TEST(DueSecondOrder, TimesSkippedTogetherKeepTheirOrder)
{
    ScopedTimeZone zone(kBerlinRules);
    const DueSecond before = TickReading(Local(2024, 3, 31, 1, 59, 59));
    const DueSecond jump = TickReading(Local(2024, 3, 31, 3, 0, 0));
    const auto early = LastBeginning({ 2, 10, 0 }, before, jump);
    const auto late = LastBeginning({ 2, 50, 0 }, before, jump);
    ASSERT_TRUE(early && late);
    EXPECT_EQ(early->at, jump.at);
    EXPECT_EQ(late->at, jump.at);
    EXPECT_LT(*early, *late);
    EXPECT_LT(*late, jump);
    EXPECT_FALSE(LastBeginning({ 2, 10, 0 }, *late, jump)) << "the earlier one is not after the later";
    EXPECT_TRUE(LastBeginning({ 2, 50, 0 }, *early, jump));
}

} // namespace
} // namespace nivora::test
// When a time of day next comes, in zones with and without daylight saving:
// the second the wake alarm is set before.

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
        DueCase{"SkippedTimeComesAtTheSkip", kEurope, "2026-03-29 00:00:00", {2, 30, 0}, "2026-03-29 01:00:00"},
        DueCase{"SkippedTimeAfterItsSkipComesTheNextDay", kEurope, "2026-03-29 01:00:01", {2, 30, 0},
                "2026-03-30 00:30:00"},
        DueCase{"AfterTheSkippedHour", kEurope, "2026-03-29 00:00:00", {3, 30, 0}, "2026-03-29 01:30:00"},
        DueCase{"BeforeTheSkippedHour", kEurope, "2026-03-28 23:00:00", {1, 59, 59}, "2026-03-29 00:59:59"},
        DueCase{"DoubledHourFirstReading", kEurope, "2026-10-24 22:00:00", {2, 30, 0}, "2026-10-25 00:30:00"},
        DueCase{"DoubledHourSecondReading", kEurope, "2026-10-25 00:45:00", {2, 30, 0}, "2026-10-25 01:30:00"},
        DueCase{"AfterBothReadings", kEurope, "2026-10-25 01:45:00", {2, 30, 0}, "2026-10-26 01:30:00"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
