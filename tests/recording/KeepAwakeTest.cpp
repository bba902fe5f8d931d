// The desktop kept awake while the dialog is armed or records, on real
// D-Bus: private buses with the real gnome-session, or stand-ins for the
// desktop portal and logind; the real program code on the real device
// (signal input).
#include "tests/recording/StopFixture.h"

#include "platform/power/PowerTesting.h"
#include "tests/support/KeepAwakeFixture.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

namespace {

using nivora::test::Answers;
using nivora::test::Inhibitor;
using nivora::test::RunEventsUntil;
using nivora::test::LeaveCase;
using nivora::test::State;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

constexpr const char* kReason = "Nivora: 予約録音 10:00:00-10:00:05";

using nivora::test::power::Settled;

class KeepAwakeProgramTest : public nivora::test::StopFixture {
protected:
    // Every hold is dropped by the one hook reset, while the buses still run.
    void StartDesktop(std::optional<Answers> portal, std::optional<Answers> logind)
    {
        nivora::test::power::StartDesktop(desktop, portal, logind);
    }
    void StartSessionManager() { nivora::test::power::StartSessionManager(desktop); }

    // Holds granted and not released, by whichever service holds: the
    // session manager in its own words, else the stand-ins' logs.
    int Held() const
    {
        if (sessionManager)
            return static_cast<int>(desktop.sessionManager.Inhibitors().size());
        return desktop.portal.Held() + SleepLocks();
    }
    // logind's "sleep" locks; its lid lock is the lid tests' business.
    int SleepLocks() const
    {
        const auto locks = desktop.logind.Locks();
        return static_cast<int>(std::count_if(locks.begin(), locks.end(), [](const auto& l) { return l.what == "sleep"; }));
    }
    int Asked() const
    {
        return desktop.portal.Count("inhibit") + desktop.logind.Count("inhibit sleep|Nivora|");
    }
    const Inhibitor ours{nivora::power::KeepAwakeApplicationId(), kReason, 4};

    bool sessionManager = false;

    nivora::test::PrivateDesktop desktop;
};

enum class Mechanism { SessionManager, Portal, Logind };

std::string MechanismName(Mechanism m)
{
    switch (m) {
    case Mechanism::SessionManager: return "SessionManager";
    case Mechanism::Portal: return "Portal";
    case Mechanism::Logind: break;
    }
    return "Logind";
}

class HoldFollowsTheClockTest : public KeepAwakeProgramTest, public ::testing::WithParamInterface<Mechanism> {};

TEST_P(HoldFollowsTheClockTest, HeldWhileArmedAndRecordingReleasedAtTheEndOfTheTake)
{
    const bool portal = GetParam() == Mechanism::Portal;
    sessionManager = GetParam() == Mechanism::SessionManager;
    ASSERT_NO_FATAL_FAILURE(StartDesktop(portal ? std::optional(Answers::Grant) : std::nullopt, Answers::Grant));
    if (sessionManager) {
        ASSERT_NO_FATAL_FAILURE(StartSessionManager());
    }
    ASSERT_NO_FATAL_FAILURE(Arm());
    ASSERT_TRUE(RunEventsUntil([&] { return Held() == 1; }, 10s));
    if (sessionManager)
        EXPECT_EQ(desktop.sessionManager.Inhibitors(), std::vector<Inhibitor>{ours});
    else if (portal)
        EXPECT_EQ(desktop.portal.Questions(), Lines{std::string("|4|") + kReason});
    else
        EXPECT_EQ(desktop.logind.Count(std::string("inhibit sleep|Nivora|") + kReason + "|block"), 1);

    TickAt(LocalTime(10, 0, 0));
    ASSERT_EQ(Title(), CRecorderDlg::kTitleRecording);
    TickAt(LocalTime(10, 0, 3));
    RunEventsUntil([] { return false; }, 100ms);
    EXPECT_EQ(Held(), 1) << "one hold from arming to the end of the take";
    EXPECT_EQ(Asked(), sessionManager ? 0 : 1);

    TickAt(LocalTime(10, 0, 5));
    ASSERT_EQ(Title(), CRecorderDlg::kTitleIdle);
    EXPECT_EQ(FilesIn(folder), Lines{TakeName(0, 5)});
    ASSERT_TRUE(RunEventsUntil([&] { return Settled() && Held() == 0; }, 10s));
    if (sessionManager)
        EXPECT_FALSE(desktop.sessionManager.SuspendInhibited());
    else
        EXPECT_EQ(portal ? desktop.portal.Count("released close") : desktop.logind.Count("inhibit sleep|"), 1);
}

INSTANTIATE_TEST_SUITE_P(By, HoldFollowsTheClockTest,
                         ::testing::Values(Mechanism::SessionManager, Mechanism::Portal, Mechanism::Logind),
                         [](const auto& info) { return MechanismName(info.param); });

class HoldReleasedOnTheWayBackTest : public KeepAwakeProgramTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(HoldReleasedOnTheWayBackTest, ReleasedWhereTheClockIsKilled)
{
    const LeaveCase& c = GetParam();
    sessionManager = true;
    ASSERT_NO_FATAL_FAILURE(StartDesktop(Answers::Grant, Answers::Grant));
    ASSERT_NO_FATAL_FAILURE(StartSessionManager());
    ASSERT_NO_FATAL_FAILURE(BringInto(c.state));
    ASSERT_TRUE(RunEventsUntil([&] { return Held() == 1; }, 10s));
    EXPECT_EQ(desktop.sessionManager.Inhibitors(), std::vector<Inhibitor>{ours});
    SetClock(LocalTime(10, 0, 2));
    TakeWayBack(c.state, c.act);

    EXPECT_EQ(ClockRunning(), !c.released);
    if (c.released) {
        ASSERT_TRUE(RunEventsUntil([&] { return Settled() && Held() == 0; }, 10s));
        EXPECT_FALSE(desktop.sessionManager.SuspendInhibited());
    } else {
        RunEventsUntil([] { return false; }, 200ms);
        EXPECT_EQ(desktop.sessionManager.Inhibitors(), std::vector<Inhibitor>{ours});
    }
    EXPECT_EQ(Asked(), 0) << "neither the portal nor logind is asked where the session manager holds";
}

INSTANTIATE_TEST_SUITE_P(Ways, HoldReleasedOnTheWayBackTest, ::testing::ValuesIn(nivora::test::kWaysBack),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    int box;           // the text box given a bad value
    const char* value;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusedArmingTest : public KeepAwakeProgramTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedArmingTest, HoldsNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(Answers::Grant, Answers::Grant));
    nivora::test::SetText(dlg, GetParam().box, GetParam().value);
    user.Answer(IDOK);
    nivora::test::Click(dlg, IDC_RESERVE);
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(Title(), CRecorderDlg::kTitleIdle);
    EXPECT_EQ(nivora::power::KeepAwakeRequestsInFlight(), 0u);
    RunEventsUntil([] { return false; }, 200ms);
    EXPECT_TRUE(desktop.portal.Log().empty());
    EXPECT_TRUE(desktop.logind.Log().empty());
    EXPECT_EQ(desktop.session.Clients().size(), 1u) << "nothing connected but the service";
    EXPECT_EQ(desktop.system.Clients().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedArmingTest,
                         ::testing::Values(RefusalCase{"BadTime", IDC_START_SEC, "60"},
                                           RefusalCase{"UnsupportedFormat", IDC_RATE, "12345"}),
                         [](const auto& info) { return std::string(info.param.name); });

// No service on either bus, or no bus at all: the reservation runs exactly
// as before, and one line on stderr tells why nothing is held.
class NoServiceProgramTest : public KeepAwakeProgramTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NoServiceProgramTest, ChangesNothing)
{
    if (GetParam()) {
        ASSERT_NO_FATAL_FAILURE(StartDesktop(std::nullopt, std::nullopt));
    }
    ::testing::internal::CaptureStderr();
    ASSERT_NO_FATAL_FAILURE(StartRecording());
    ASSERT_TRUE(RunEventsUntil(Settled, 10s));
    TickAt(LocalTime(10, 0, 5));
    nivora::power::SettleLidLock();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Title(), CRecorderDlg::kTitleIdle);
    EXPECT_EQ(EnabledFormControls(), 17);
    EXPECT_EQ(FilesIn(folder), Lines{TakeName(0, 5)});
    EXPECT_TRUE(user.Boxes().empty());
    // The wake alarm and the lid lock each say on a line of their own
    // whether they work here.
    std::istringstream lines(said);
    int held = 0, lid = 0;
    for (std::string line; std::getline(lines, line);) {
        const bool lidLine = line.find(": a closed lid may suspend the computer") != std::string::npos;
        lid += lidLine;
        held += !lidLine && line.find(": the computer will not be woken") == std::string::npos;
    }
    EXPECT_EQ(held, 1) << said;
    EXPECT_EQ(lid, 1) << said;
}

INSTANTIATE_TEST_SUITE_P(Buses, NoServiceProgramTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "EmptyBuses" : "NoBuses"; });

// A portal that never answers: the real clock timer ticks on and the take
// starts on time while the question is out; the end of the take comes
// before the question is passed over, so nobody else is asked and nothing
// is held. The question itself is never given up: its Response is awaited.
TEST_F(KeepAwakeProgramTest, SilentPortalDelaysNoTick)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(Answers::Never, Answers::Grant));
    using std::chrono::system_clock;
    const auto top = std::chrono::ceil<std::chrono::seconds>(system_clock::now()) + 100ms;
    RunEventsUntil([&] { return system_clock::now() >= top; }, 2s);
    const CTime start(time(nullptr) + 1), end(time(nullptr) + 3);
    const int fields[6] = {start.GetHour(), start.GetMinute(), start.GetSecond(),
                           end.GetHour(),   end.GetMinute(),   end.GetSecond()};
    const int boxes[6] = {IDC_START_HOUR, IDC_START_MIN, IDC_START_SEC, IDC_END_HOUR, IDC_END_MIN, IDC_END_SEC};
    for (int i = 0; i < 6; ++i)
        nivora::test::SetText(dlg, boxes[i], std::to_string(fields[i]).c_str());
    nivora::test::Click(dlg, IDC_RESERVE);
    ASSERT_EQ(Title(), CRecorderDlg::kTitleArmed);

    int portalAnswersWhenRecording = -1;
    ASSERT_TRUE(RunEventsUntil([&] {
        if (g_recording == 1 && portalAnswersWhenRecording < 0)
            portalAnswersWhenRecording = desktop.portal.Count("held") + desktop.logind.Count("inhibit sleep|");
        return !ClockRunning();
    }, 10s));
    EXPECT_EQ(portalAnswersWhenRecording, 0) << "the take started while the question was still out";
    EXPECT_EQ(desktop.portal.Count("inhibit"), 1);
    EXPECT_EQ(Title(), CRecorderDlg::kTitleIdle);
    ASSERT_TRUE(RunEventsUntil(Settled, 10s));
    EXPECT_EQ(desktop.logind.Count("inhibit sleep|"), 0);
    EXPECT_EQ(desktop.portal.Held(), 0);
    EXPECT_EQ(nivora::power::KeepAwakeLateAnswers(), 1u);
}

} // namespace
