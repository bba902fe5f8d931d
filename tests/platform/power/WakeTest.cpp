// The wake alarm through its real mechanism: the built helper copied and
// given cap_wake_alarm as the package does, run for the user nobody, its
// alarm read from the kernel (/proc/PID/fdinfo). No test suspends anything.
#include "platform/power/PowerTesting.h"
#include "platform/power/Wake.h"
#include "tests/support/ShellOutput.h"
#include "tests/support/WakeHelperCopy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using nivora::test::AlarmOf;
using nivora::test::AwaitAlarmAt;
using nivora::test::ProcessGone;
using nivora::test::WakeHelperCopy;

// The clock id as a plain number, compared below with the clockId the test reads back from the
// kernel for the helper's timer.
constexpr int kRealtimeAlarm = 8;  // CLOCK_REALTIME_ALARM

// What the helper says first on this machine: whether it has a clock that
// can wake it, as the kernel tells everyone.
std::string ExpectedStatus()
{
    // Only a failure with EINVAL, the kernel's answer for a clock it does not support, counts as
    // having no wake clock. Success or any other error gives "ready", so every helper run below is
    // expected to print exactly one of these two words first.
    timespec resolution{};
    return clock_getres(CLOCK_REALTIME_ALARM, &resolution) != 0 && errno == EINVAL ? "no-wake-clock" : "ready";
}

// The helper fed `input` on stdin from a file: its stdout and exit status.
std::string Feed(const WakeHelperCopy& helper, const std::string& input)
{
    // The scratch folder, and the file in it, last until Feed returns, which is after the shell
    // has finished reading the input.
    nivora::test::ScopedTempFolder scratch("wake-input");
    const std::string file = scratch.Path().string() + "/in";
    // Binary mode keeps "\r\n" and NUL bytes as given. The temporary stream is flushed and closed
    // at the end of this statement, before the helper runs.
    std::ofstream(file, std::ios::binary) << input;
    // The echo adds the exit status after whatever the helper printed, so one string holds both.
    // For example, an accepted line on a machine with a wake clock gives "ready\nexit 0\n".
    return nivora::test::ShellOutput("'" + helper.Launcher() + "' <'" + file + "'; echo \"exit $?\"");
}

// One line-format case: its test name, the exact bytes on stdin, and whether the helper must end
// with 0 (accepted) or 2 (refused).
struct InputCase {
    const char* name;
    std::string input;
    bool accepted;
};

// Prints only the name, so a failure does not dump inputs such as the 5000-byte line.
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class WakeHelperInputTest : public ::testing::TestWithParam<InputCase> {};

TEST_P(WakeHelperInputTest, TakesOnlyLinesOfOneEpochSecond)
{
    // true gives the copy its capability; the false copy further down is the one that answers
    // no-permission.
    WakeHelperCopy helper(NIVORA_WAKE_HELPER, true);
    ASSERT_TRUE(helper.Ok()) << helper.Why();
    // The status line comes first even for refused input, so the helper reports its clock before
    // it judges what it reads.
    EXPECT_EQ(Feed(helper, GetParam().input), ExpectedStatus() + "\nexit " + (GetParam().accepted ? "0" : "2") + "\n");
}

// Eleven digits pass and twelve do not. Empty input is accepted, but a blank line is not. Signs, a
// leading zero, trailing space or CR, a missing final newline and words are all refused, and one
// bad line after a good one fails the whole input. The Nul case splits its literal so the digits
// after \0 are not read as part of an octal escape.
INSTANTIATE_TEST_SUITE_P(
    Lines, WakeHelperInputTest,
    ::testing::Values(InputCase{"Nothing", "", true}, InputCase{"OneSecond", "1767225600\n", true},
                      InputCase{"TwoSeconds", "1767225600\n1767225660\n", true},
                      InputCase{"ElevenDigits", "99999999999\n", true},
                      InputCase{"TwelveDigits", "100000000000\n", false},
                      InputCase{"LongLine", std::string(5000, '1') + "\n", false},
                      InputCase{"Zero", "0\n", false}, InputCase{"LeadingZero", "01767225600\n", false},
                      InputCase{"Negative", "-1767225600\n", false}, InputCase{"Plus", "+1767225600\n", false},
                      InputCase{"Blank", "\n", false}, InputCase{"Space", "1767225600 \n", false},
                      InputCase{"CarriageReturn", "1767225600\r\n", false},
                      InputCase{"NoNewlineAtTheEnd", "1767225600", false},
                      InputCase{"Nul", std::string("17672\0" "25600\n", 11), false},
                      InputCase{"Word", "off\n", false}, InputCase{"BadAfterGood", "1767225600\nx\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WakeHelperTest, RefusesArguments)
{
    WakeHelperCopy helper(NIVORA_WAKE_HELPER, true);
    ASSERT_TRUE(helper.Ok()) << helper.Why();
    // The launcher passes nothing on, so the helper is asked directly.
    const std::string built = NIVORA_WAKE_HELPER;
    // Only "exit 2" is expected, with no status line: the helper refuses arguments before it says
    // anything.
    EXPECT_EQ(nivora::test::ShellOutput("'" + built + "' 1767225600 </dev/null; echo \"exit $?\""), "exit 2\n");
}

TEST(WakeHelperTest, WithoutItsCapabilitySaysSoAndEnds)
{
    WakeHelperCopy helper(NIVORA_WAKE_HELPER, false);
    ASSERT_TRUE(helper.Ok()) << helper.Why();
    // Without the capability the first line is no-permission and the status is 1, which is
    // distinct from the 2 given for bad input.
    EXPECT_EQ(Feed(helper, "1767225600\n"), "no-permission\nexit 1\n");
}

class WakeSeamTest : public ::testing::Test {
protected:
    // TearDown runs after every test, including one stopped by a failed assertion.
    void TearDown() override { nivora::power::ResetWake(); }

    // The seam starts a copy of the helper with its capability from now on.
    void UseCapableHelper()
    {
        // A fatal assertion here only returns from this function, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(capable.Ok()) << capable.Why();
        nivora::power::SetWakeHelperForTesting(capable.Launcher());
    }

    // Waits for the helper the seam started; its pid.
    pid_t Helper()
    {
        // Settling first makes the pid reflect the last WakeBefore or NoWake; the tests below
        // expect -1 when no helper runs.
        nivora::power::SettleWake();
        return nivora::power::WakeHelperPid();
    }

    // Built for each test before the test body runs, and checked in UseCapableHelper.
    WakeHelperCopy capable{NIVORA_WAKE_HELPER, true};
};

TEST_F(WakeSeamTest, HoldsOneAlarmAtTheLeadBeforeTheDueSecondAndMovesIt)
{
    ASSERT_NO_FATAL_FAILURE(UseCapableHelper());
    // Both seconds lie an hour or more ahead, far beyond the lead, so the alarm is set in the
    // future.
    const std::time_t start = std::time(nullptr) + 3600, end = start + 7200;

    nivora::WakeBefore(start);
    const pid_t pid = Helper();
    ASSERT_GT(pid, 0);
    auto alarm = AwaitAlarmAt(pid, start - nivora::kWakeLeadSeconds, 30s);
    ASSERT_TRUE(alarm) << "the helper holds no timer";
    EXPECT_EQ(alarm->clockId, kRealtimeAlarm);
    EXPECT_TRUE(alarm->absolute) << "set to wall time, so a clock put right still wakes at the second";
    EXPECT_TRUE(alarm->armed);
    EXPECT_EQ(alarm->expires, start - nivora::kWakeLeadSeconds);

    // Moving the wish must reuse the running helper; only the alarm's expiry changes.
    nivora::WakeBefore(end);
    EXPECT_EQ(Helper(), pid) << "one helper, its one alarm moved";
    alarm = AwaitAlarmAt(pid, end - nivora::kWakeLeadSeconds, 30s);
    ASSERT_TRUE(alarm);
    EXPECT_EQ(alarm->expires, end - nivora::kWakeLeadSeconds);

    nivora::NoWake();
    EXPECT_EQ(Helper(), -1);
    EXPECT_TRUE(ProcessGone(pid)) << "the helper, and its alarm, end with the wish";
}

TEST_F(WakeSeamTest, TheHelperKeepsNoFileOfNivorasButItsInputAndOutput)
{
    ASSERT_NO_FATAL_FAILURE(UseCapableHelper());
    // Left open across exec, as a careless library might leave one.
    const int inherited = open("/dev/null", O_RDONLY);
    // A descriptor of 3 or above cannot be mistaken for stdin, stdout or stderr, so if it leaked
    // it would appear as an extra entry.
    ASSERT_GE(inherited, 3);
    const std::time_t start = std::time(nullptr) + 3600;
    nivora::WakeBefore(start);
    const pid_t pid = Helper();
    // Closed only after the helper has started, so it was open while the helper was launched.
    close(inherited);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(AwaitAlarmAt(pid, start - nivora::kWakeLeadSeconds, 30s));
    std::vector<std::string> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        const std::string target = std::filesystem::read_symlink(entry.path()).string();
        // Cutting at '[' drops inode numbers and kinds, so "socket:[N]" becomes "socket:", and a
        // timer's link becomes "anon_inode:".
        open.push_back(entry.path().filename().string() + " " + target.substr(0, target.find('[')));
    }
    // Every descriptor here is a single digit, so sorting the strings puts them in descriptor
    // order.
    std::sort(open.begin(), open.end());
    // Four entries: two sockets for stdin and stdout, the inherited stderr, and the timer. The
    // leaked /dev/null would make a fifth.
    ASSERT_EQ(open.size(), 4u);
    EXPECT_EQ(open[0], "0 socket:");
    EXPECT_EQ(open[1], "1 socket:");
    EXPECT_EQ(open[2].substr(0, 2), "2 ") << "stderr is left as it was";
    EXPECT_EQ(open[3], "3 anon_inode:") << "its one timer";
}

TEST_F(WakeSeamTest, AHelperKilledFromOutsideIsStartedAgainForTheNextSecond)
{
    ASSERT_NO_FATAL_FAILURE(UseCapableHelper());
    const std::time_t start = std::time(nullptr) + 3600, end = start + 600;
    nivora::WakeBefore(start);
    const pid_t first = Helper();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(AwaitAlarmAt(first, start - nivora::kWakeLeadSeconds, 30s));
    ASSERT_EQ(kill(first, SIGKILL), 0);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Waits for the kernel to reap the killed helper, so the next wish cannot find the old one
    // still running.
    while (!ProcessGone(first))
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the helper outlived SIGKILL";

    nivora::WakeBefore(end);
    const pid_t second = Helper();
    ASSERT_GT(second, 0) << "no helper started again";
    // A new pid shows that a new helper was started, rather than the dead one being reported.
    EXPECT_NE(second, first);
    const auto alarm = AwaitAlarmAt(second, end - nivora::kWakeLeadSeconds, 30s);
    ASSERT_TRUE(alarm);
    EXPECT_EQ(alarm->expires, end - nivora::kWakeLeadSeconds);
}

TEST_F(WakeSeamTest, ADueSecondWithinTheLeadArmsAnAlarmThatHasGoneOff)
{
    ASSERT_NO_FATAL_FAILURE(UseCapableHelper());
    // Five seconds ahead falls within the lead, so due minus lead is already past and the timer
    // expires as soon as it is set.
    nivora::WakeBefore(std::time(nullptr) + 5);
    const pid_t pid = Helper();
    ASSERT_GT(pid, 0);
    std::optional<nivora::test::AlarmTimer> alarm;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Polls until the helper holds a timer on the realtime alarm clock that is no longer armed,
    // meaning it has gone off.
    while (!(alarm = AlarmOf(pid)) || alarm->clockId != kRealtimeAlarm || alarm->armed) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the alarm was never set";
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(Helper(), pid) << "the helper stays for the next due second";
}

// Every way the machine cannot be woken: one line, whatever is asked after,
// and no helper left running.
struct FailureCase {
    // installed chooses between a real launcher without the capability and an empty path. why is
    // the expected reason when not installed; it is nullptr otherwise because that reason is built
    // from the launcher's path.
    const char* name;
    bool installed;
    const char* why;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Reuses WakeSeamTest for its TearDown and Helper.
class WakeFailureTest : public WakeSeamTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WakeFailureTest, OneLineOnStderrAndNoHelperLeft)
{
    WakeHelperCopy helper(NIVORA_WAKE_HELPER, false);
    ASSERT_TRUE(helper.Ok()) << helper.Why();
    nivora::power::SetWakeHelperForTesting(GetParam().installed ? helper.Launcher() : "");
    ::testing::internal::CaptureStderr();
    // Three full wish-and-cancel rounds. Each must leave no helper, and together they may print
    // only one line.
    for (int i = 0; i < 3; ++i) {
        nivora::WakeBefore(std::time(nullptr) + 3600);
        EXPECT_EQ(Helper(), -1);
        nivora::NoWake();
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string why = GetParam().installed ? helper.Launcher() + " lacks its capability cap_wake_alarm"
                                                 : GetParam().why;
    // The reason appears in parentheses after the fixed message; the count below makes sure it is
    // said once, not once per round.
    EXPECT_NE(said.find(": the computer will not be woken for a reservation (" + why + ")\n"), std::string::npos)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

INSTANTIATE_TEST_SUITE_P(Causes, WakeFailureTest,
                         ::testing::Values(FailureCase{"NoCapability", true, nullptr},
                                           FailureCase{"NotInstalled", false,
                                                       "its helper nivora-wake is not installed"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WakeSeamTest, WithoutAWakeCapableClockTheAlarmIsStillHeldAndSaidOnce)
{
    if (ExpectedStatus() == "ready")
        GTEST_SKIP() << "this machine has a wake-capable clock";
    ASSERT_NO_FATAL_FAILURE(UseCapableHelper());
    ::testing::internal::CaptureStderr();
    const std::time_t due = std::time(nullptr) + 3600;
    nivora::WakeBefore(due);
    const pid_t pid = Helper();
    // A nullopt is kept rather than asserting here, so stderr capture is always ended before any
    // fatal assertion can return.
    const auto alarm = pid > 0 ? AwaitAlarmAt(pid, due - nivora::kWakeLeadSeconds, 30s) : std::nullopt;
    // Cancelling and asking again for the same second must not repeat the message, as the newline
    // count below checks.
    nivora::NoWake();
    nivora::WakeBefore(due);
    nivora::power::SettleWake();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(alarm);
    EXPECT_EQ(alarm->expires, due - nivora::kWakeLeadSeconds);
    EXPECT_NE(said.find("(this computer has no clock that can wake it)\n"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

} // namespace
