// A closed lid kept from suspending the computer while a take is due: from
// the wake alarm's moment before the start until the take is saved, and no
// longer. On a private system bus with the logind stand-in, read back
// through its list of locks; the real program code on the real device
// (signal input).
#include "tests/recording/StopFixture.h"

#include "platform/power/PowerTesting.h"
#include "recording/DeviceCommands.h"
#include "platform/power/Wake.h"
#include "tests/support/KeepAwakeFixture.h"

#include <chrono>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using nivora::test::Answers;
using nivora::test::LeaveCase;
using nivora::test::LogindLock;
using nivora::test::RunEventsUntil;
using nivora::test::State;
using namespace std::chrono_literals;

constexpr const char* kReason = "Nivora: 予約録音 10:00:00-10:00:05";

class LidLockTest : public nivora::test::StopFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StopFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(nivora::test::power::StartDesktop(desktop, std::nullopt, Answers::Grant));
    }

    // Whether logind holds Nivora's lid lock, once every call so far is
    // carried out; any other lid lock is a fault.
    bool LidHeld() const
    {
        nivora::power::SettleLidLock();
        int lid = 0;
        for (const LogindLock& lock : desktop.logind.Locks())
            if (lock.what != "sleep") {
                EXPECT_EQ(lock, ours);
                ++lid;
            }
        EXPECT_LE(lid, 1);
        return lid == 1;
    }

    // Whether logind has seen the lock's descriptor close; it notices a
    // moment after the program closes it.
    bool LidLetGo() const
    {
        return RunEventsUntil([&] { return !LidHeld(); }, 10s);
    }

    const LogindLock ours{"handle-lid-switch", "Nivora", kReason, "block", static_cast<unsigned>(getuid())};
    nivora::test::PrivateDesktop desktop;
};

TEST_F(LidLockTest, HeldFromTheLeadBeforeTheStartUntilTheTakeIsSaved)
{
    const time_t start = LocalTime(10, 0, 0);
    SetClock(start - 2 * nivora::kWakeLeadSeconds);
    Reserve();
    ASSERT_EQ(Title(), CRecorderDlg::kTitleArmed);
    EXPECT_FALSE(LidHeld()) << "held while the start is further off than the lead";
    TickAt(start - nivora::kWakeLeadSeconds - 1);
    EXPECT_FALSE(LidHeld());
    TickAt(start - nivora::kWakeLeadSeconds);
    EXPECT_TRUE(LidHeld()) << "not held from the lead on";

    TickAt(start);
    ASSERT_EQ(Title(), CRecorderDlg::kTitleRecording);
    EXPECT_TRUE(LidHeld());
    TickAt(LocalTime(10, 0, 3));
    EXPECT_TRUE(LidHeld());

    std::optional<bool> heldAtTheSave;
    answer = [&](const std::string& command) -> std::optional<MCIERROR> {
        if (command.rfind(kSaveVerbTwoBlanks, 0) == 0)
            heldAtTheSave = nivora::power::LidLockHeld() && LidHeld();
        return std::nullopt;
    };
    TickAt(LocalTime(10, 0, 5));
    ASSERT_EQ(Title(), CRecorderDlg::kTitleIdle);
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{TakeName(0, 5)});
    EXPECT_EQ(heldAtTheSave, true) << "let go before the take was saved";
    EXPECT_TRUE(LidLetGo()) << "still held at idle";
    EXPECT_EQ(desktop.logind.Count("inhibit handle-lid-switch|"), 1) << "taken once for the whole take";
}

TEST_F(LidLockTest, ArmedWithinTheLeadTakesItAtOnce)
{
    SetClock(LocalTime(10, 0, 0) - nivora::kWakeLeadSeconds + 1);
    Reserve();
    ASSERT_EQ(Title(), CRecorderDlg::kTitleArmed);
    EXPECT_TRUE(LidHeld());
}

// A tick that passed over the whole reservation: it waits for the next
// day's start, and a closed lid may suspend the computer until then.
TEST_F(LidLockTest, LetGoWhenTheClockPassedOverTheWholeReservation)
{
    ASSERT_NO_FATAL_FAILURE(Arm());
    ASSERT_TRUE(LidHeld());
    ::testing::internal::CaptureStderr();
    TickAt(LocalTime(10, 0, 10));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Title(), CRecorderDlg::kTitleArmed);
    EXPECT_TRUE(LidLetGo());
    TickAt(LocalTime(10, 0, 10) + 86400 - nivora::kWakeLeadSeconds);
    EXPECT_TRUE(LidHeld()) << "not taken again before the next day's start";
}

class LidLetGoOnTheWayBackTest : public LidLockTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LidLetGoOnTheWayBackTest, HeldExactlyAsLongAsTheClockRuns)
{
    const LeaveCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(BringInto(c.state));
    ASSERT_TRUE(LidHeld());
    SetClock(LocalTime(10, 0, 2));
    TakeWayBack(c.state, c.act);
    EXPECT_EQ(ClockRunning(), !c.released);
    if (c.released)
        EXPECT_TRUE(LidLetGo());
    else
        EXPECT_TRUE(LidHeld());
}

INSTANTIATE_TEST_SUITE_P(Ways, LidLetGoOnTheWayBackTest, ::testing::ValuesIn(nivora::test::kWaysBack),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
