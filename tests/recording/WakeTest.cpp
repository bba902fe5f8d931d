// The program wants the computer woken before each second it is due to act
// on, and no more once the clock stops: the real program code, the real
// helper with its capability for the user nobody, the alarm read from the
// kernel. The dialog's clock is set two days ahead, so that every alarm is
// still to come.
#include "tests/recording/StopFixture.h"

#include "platform/power/PowerTesting.h"
#include "platform/power/Wake.h"
#include "tests/support/WakeHelperCopy.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using nivora::test::AwaitAlarmAt;
using nivora::test::ProcessGone;
using nivora::test::LeaveCase;
using nivora::test::State;
using nivora::test::WakeHelperCopy;

class WakeProgramTest : public nivora::test::StopFixture {
protected:
    // The local time `hour:minute:second` two days from now.
    static std::time_t At(int hour, int minute, int second)
    {
        const std::time_t later = std::time(nullptr) + 2 * 86400;
        std::tm day{};
        localtime_r(&later, &day);
        day.tm_hour = hour;
        day.tm_min = minute;
        day.tm_sec = second;
        day.tm_isdst = -1;
        return std::mktime(&day);
    }

    // Uses `helper` (which must be Ok) in place of the installed one.
    void Use(const WakeHelperCopy& helper)
    {
        ASSERT_TRUE(helper.Ok()) << helper.Why();
        nivora::power::SetWakeHelperForTesting(helper.Launcher());
    }

    // "予約" at 9:59:58 for 10:00:00 to 10:00:05.
    void ArmAhead()
    {
        SetClock(At(9, 59, 58));
        Reserve();
        ASSERT_EQ(Title(), CRecorderDlg::kTitleArmed);
    }

    void RecordAhead()
    {
        ASSERT_NO_FATAL_FAILURE(ArmAhead());
        TickAt(At(10, 0, 0));
        ASSERT_EQ(Title(), CRecorderDlg::kTitleRecording);
    }

    // The helper running now, once every wish so far is carried out.
    static pid_t Helper()
    {
        nivora::power::SettleWake();
        return nivora::power::WakeHelperPid();
    }

    // Whether the helper holds its alarm at `second`'s lead.
    static bool AlarmBefore(pid_t pid, std::time_t second)
    {
        const auto alarm = AwaitAlarmAt(pid, second - nivora::kWakeLeadSeconds, 30s);
        return alarm && alarm->clockId == 8 && alarm->absolute
            && alarm->expires == second - nivora::kWakeLeadSeconds;
    }
};

TEST_F(WakeProgramTest, WokenBeforeTheStartThenBeforeTheEndAndNoMoreOnceSaved)
{
    WakeHelperCopy helper(NIVORA_WAKE_HELPER, true);
    ASSERT_NO_FATAL_FAILURE(Use(helper));

    ASSERT_NO_FATAL_FAILURE(ArmAhead());
    const pid_t pid = Helper();
    ASSERT_GT(pid, 0) << "armed without a wake alarm";
    EXPECT_TRUE(AlarmBefore(pid, At(10, 0, 0))) << "not woken before the start";

    TickAt(At(10, 0, 0));
    ASSERT_EQ(Title(), CRecorderDlg::kTitleRecording);
    EXPECT_EQ(Helper(), pid);
    EXPECT_TRUE(AlarmBefore(pid, At(10, 0, 5))) << "not woken before the end";

    TickAt(At(10, 0, 5));
    ASSERT_EQ(Title(), CRecorderDlg::kTitleIdle);
    EXPECT_EQ(FilesIn(folder).size(), 1u);
    EXPECT_EQ(Helper(), -1);
    EXPECT_TRUE(ProcessGone(pid)) << "the alarm outlived the take";
}

class WakeEndsWithTheClockTest : public WakeProgramTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(WakeEndsWithTheClockTest, NoHelperAndNoAlarmLeftWhereTheClockStops)
{
    const LeaveCase& c = GetParam();
    WakeHelperCopy helper(NIVORA_WAKE_HELPER, true);
    ASSERT_NO_FATAL_FAILURE(Use(helper));
    ASSERT_NO_FATAL_FAILURE(c.state == State::Armed ? ArmAhead() : RecordAhead());
    const pid_t pid = Helper();
    ASSERT_GT(pid, 0);
    const std::time_t due = c.state == State::Armed ? At(10, 0, 0) : At(10, 0, 5);
    ASSERT_TRUE(AlarmBefore(pid, due));
    SetClock(At(10, 0, 2));
    TakeWayBack(c.state, c.act);

    if (c.released) {
        EXPECT_EQ(Helper(), -1);
        EXPECT_TRUE(ProcessGone(pid));
    } else {
        EXPECT_EQ(Helper(), pid);
        EXPECT_TRUE(AlarmBefore(pid, due)) << "a question answered no changes nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, WakeEndsWithTheClockTest, ::testing::ValuesIn(nivora::test::kWaysBack),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WakeProgramTest, WithoutTheCapabilityOneLineAndTheReservationRecordsAsBefore)
{
    WakeHelperCopy helper(NIVORA_WAKE_HELPER, false);
    ASSERT_NO_FATAL_FAILURE(Use(helper));
    ::testing::internal::CaptureStderr();
    ASSERT_NO_FATAL_FAILURE(ArmAhead());
    EXPECT_EQ(Helper(), -1);
    TickAt(At(10, 0, 0));
    EXPECT_EQ(Title(), CRecorderDlg::kTitleRecording);
    EXPECT_EQ(Helper(), -1);
    TickAt(At(10, 0, 5));
    EXPECT_EQ(Title(), CRecorderDlg::kTitleIdle);
    nivora::power::SettleWake();
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::vector<std::string> saved = FilesIn(folder);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(IsWave(folder + "/" + saved[0]));
    const std::string line = ": the computer will not be woken for a reservation (" + helper.Launcher()
        + " lacks its capability cap_wake_alarm)\n";
    const auto at = said.find(line);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find("will not be woken", at + line.size()), std::string::npos) << "said once: " << said;
}

} // namespace
