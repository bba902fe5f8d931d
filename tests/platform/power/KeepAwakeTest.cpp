// Keeping the desktop awake, on real D-Bus: private buses with stand-ins for
// the services that cannot run here (the power manager, logind) and for a
// portal that answers as the test chooses; each logs what it is asked.
#include "platform/power/KeepAwake.h"
#include "platform/power/PowerTesting.h"
#include "tests/support/KeepAwakeFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using nivora::test::Answers;
using nivora::test::RunEventsUntil;
using nivora::test::power::kLogindQuestion;
using nivora::test::power::kPortalQuestion;
using nivora::test::power::kWhy;
using nivora::test::power::Settled;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

class KeepAwakeTest : public nivora::test::power::KeepAwakeFixture {};

TEST_F(KeepAwakeTest, PortalHoldsSuspendAloneWithTheReasonUntilLetSleep)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(Answers::Grant, Answers::Grant));
    Ask();
    ASSERT_TRUE(RunEventsUntil([&] { return desktop.portal.Held() == 1; }, 10s));
    EXPECT_EQ(desktop.portal.Questions(), Lines{kPortalQuestion});
    EXPECT_EQ(desktop.session.Clients().size(), 2u) << "the service and the hold's own connection";

    nivora::LetSleep();
    ASSERT_TRUE(RunEventsUntil([&] { return Settled() && desktop.portal.Held() == 0; }, 10s));
    EXPECT_EQ(desktop.portal.Log(), (Lines{"inhibit " + kPortalQuestion, "held", "released close"}));
    EXPECT_TRUE(desktop.logind.Log().empty());
    EXPECT_EQ(desktop.session.Clients().size(), 1u) << "the connection goes with the hold";
}

TEST_F(KeepAwakeTest, PowerManagerHoldsByItsCookieAndThePortalIsNotAsked)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(Answers::Grant, Answers::Grant));
    std::string why;
    ASSERT_TRUE(desktop.StartPowerManager(Answers::Grant, why)) << why;
    Ask();
    ASSERT_TRUE(RunEventsUntil([&] { return desktop.powerManager.Held() == 1; }, 10s));
    EXPECT_EQ(desktop.powerManager.Questions(), Lines{std::string("Nivora|") + kWhy});
    nivora::LetSleep();
    ASSERT_TRUE(RunEventsUntil([&] { return Settled() && desktop.powerManager.Held() == 0; }, 10s));
    EXPECT_EQ(desktop.powerManager.Log(),
              (Lines{std::string("inhibit Nivora|") + kWhy, "held", "released uninhibit"}));
    EXPECT_TRUE(desktop.portal.Log().empty()) << "a desktop with a power manager is not asked through the portal";
    EXPECT_TRUE(desktop.logind.Log().empty());
}

// Another program holds suspend on the session manager, and Nivora's own
// hold is gone as soon as it is granted: that something holds is no proof
// that Nivora does. The session manager's hold is not counted; logind holds.
TEST_F(KeepAwakeTest, AnotherProgramsHoldOnTheSessionManagerIsNotTakenForNivoras)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(Answers::Grant, Answers::Grant));
    std::string why;
    ASSERT_TRUE(desktop.StartStandInSessionManager(Answers::Lost, why)) << why;
    Ask();
    ASSERT_TRUE(RunEventsUntil([&] { return desktop.logind.Held() == 1; }, 10s))
        << "logind was never asked: the other program's hold was taken for Nivora's";
    EXPECT_EQ(desktop.standInSessionManager.Count(std::string("inhibit ") + nivora::power::KeepAwakeApplicationId()
                                                  + "|0|" + kWhy + "|4"),
              1);
    EXPECT_TRUE(desktop.portal.Log().empty());
    nivora::LetSleep();
    ASSERT_TRUE(RunEventsUntil([&] { return Settled() && desktop.logind.Held() == 0; }, 10s));
}

// A power manager that answers one connection's questions out of order:
// the Inhibit given up on for silence is granted after later questions were
// answered. The grant is taken back once it lands, and not before, so that
// nothing stays held behind logind's hold or after it.
TEST_F(KeepAwakeTest, AGrantPastTheLimitIsTakenBackThoughLaterQuestionsWereAnsweredFirst)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(Answers::Grant, Answers::Grant));
    std::string why;
    ASSERT_TRUE(desktop.StartPowerManager(Answers::OutOfOrder, why)) << why;
    Ask();
    ASSERT_TRUE(RunEventsUntil([&] { return desktop.logind.Held() == 1; }, 20s));
    ASSERT_TRUE(RunEventsUntil([&] { return desktop.powerManager.Count("held") == 1; }, 20s)) << "never granted";
    EXPECT_TRUE(RunEventsUntil([&] { return desktop.powerManager.Held() == 0; }, 20s))
        << "the late grant is still held";
    nivora::LetSleep();
    ASSERT_TRUE(RunEventsUntil([&] { return Settled() && desktop.logind.Held() == 0; }, 10s));
    EXPECT_EQ(desktop.powerManager.Held(), 0);
}

// Every way the services before logind can fail to hold; logind is asked
// each time, and nothing is left held by the ones that failed.
struct Refusal {
    const char* name;
    std::optional<Answers> portal;        // nullopt: nobody owns the portal's name
    std::optional<Answers> powerManager;  // nullopt: none on the bus
    bool sessionBus;                      // false: no session bus answers at all
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class LogindFallbackTest : public KeepAwakeTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(LogindFallbackTest, LogindHoldsSleepByAFileDescriptorUntilLetSleep)
{
    const Refusal& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartDesktop(c.portal, Answers::Grant));
    std::string why;
    if (c.powerManager) {
        ASSERT_TRUE(desktop.StartPowerManager(*c.powerManager, why)) << why;
    }
    if (!c.sessionBus)
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + desktop.session.Folder() + "/nothing").c_str(), 1);
    Ask();
    ASSERT_TRUE(RunEventsUntil([&] { return desktop.logind.Held() == 1; }, 10s));
    EXPECT_EQ(desktop.logind.Questions(), Lines{kLogindQuestion});
    // The descriptor alone holds the lock: no connection is kept for it.
    ASSERT_TRUE(RunEventsUntil([&] { return desktop.system.Clients().size() == 1; }, 10s));
    EXPECT_EQ(desktop.logind.Held(), 1);
    EXPECT_EQ(desktop.portal.Held(), 0);
    EXPECT_EQ(desktop.powerManager.Held(), 0);

    nivora::LetSleep();
    ASSERT_TRUE(RunEventsUntil([&] { return Settled() && desktop.logind.Held() == 0; }, 10s));
    EXPECT_EQ(desktop.logind.Log(), (Lines{"inhibit " + kLogindQuestion, "held", "released"}));
}

INSTANTIATE_TEST_SUITE_P(
    Before, LogindFallbackTest,
    ::testing::Values(Refusal{"PortalNameNotOwned", std::nullopt, std::nullopt, true},
                      Refusal{"PortalRefuses", Answers::Refuse, std::nullopt, true},
                      Refusal{"PortalRespondsTwo", Answers::RespondTwo, std::nullopt, true},
                      Refusal{"PowerManagerRefuses", Answers::Grant, Answers::Refuse, true},
                      Refusal{"NoSessionBus", std::nullopt, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Which service is asked first: a sandboxed program reaches the desktop
// through the portal; elsewhere the portal is only for desktops that offer
// neither a session manager nor a power manager.
struct Order {
    const char* name;
    bool sandboxed;
    bool powerManager;
    const char* holder;
};

void PrintTo(const Order& c, std::ostream* os) { *os << c.name; }

class OrderTest : public KeepAwakeTest, public ::testing::WithParamInterface<Order> {};

TEST_P(OrderTest, TheFirstServiceThatHoldsIsTheOnlyOneAsked)
{
    const Order& c = GetParam();
    nivora::test::power::ScopedVariable snap("SNAP", c.sandboxed ? "/snap/nivora/1" : nullptr);
    ASSERT_NO_FATAL_FAILURE(StartDesktop(Answers::Grant, Answers::Grant));
    std::string why;
    if (c.powerManager) {
        ASSERT_TRUE(desktop.StartPowerManager(Answers::Grant, why)) << why;
    }
    nivora::test::PowerService& holder = std::string(c.holder) == "portal" ? desktop.portal : desktop.powerManager;
    Ask();
    ASSERT_TRUE(RunEventsUntil([&] { return holder.Held() == 1; }, 10s));
    RunEventsUntil([] { return false; }, 200ms);
    EXPECT_EQ(desktop.portal.Count("inhibit") + desktop.powerManager.Count("inhibit") + desktop.logind.Count("inhibit"),
              1);
    nivora::LetSleep();
    ASSERT_TRUE(RunEventsUntil([&] { return Settled() && holder.Held() == 0; }, 10s));
}

INSTANTIATE_TEST_SUITE_P(Desktops, OrderTest,
                         ::testing::Values(Order{"PowerManagerBeforePortal", false, true, "powermanager"},
                                           Order{"SandboxedPortalFirst", true, true, "portal"},
                                           Order{"PortalWhenNothingElse", false, false, "portal"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A release that comes before the answer: the hold granted late is let go
// as soon as it lands, and nothing is left held.
struct LateCase {
    const char* name;
    std::optional<Answers> portal;
    bool sessionBus;  // false: logind is asked at once
    Lines portalLog;
    Lines logindLog;
};

void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class ReleaseBeforeAnswerTest : public KeepAwakeTest, public ::testing::WithParamInterface<LateCase> {};

TEST_P(ReleaseBeforeAnswerTest, IsCarriedOutWhenTheAnswerLands)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(GetParam().portal, Answers::Late));
    if (!GetParam().sessionBus)
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + desktop.session.Folder() + "/nothing").c_str(), 1);
    Ask();
    ASSERT_TRUE(RunEventsUntil([&] {
        return desktop.portal.Count("inhibit") + desktop.logind.Count("inhibit") == 1;
    }, 10s));
    nivora::LetSleep();
    EXPECT_EQ(nivora::power::KeepAwakeRequestsInFlight(), 1u) << "the question is still out";
    ASSERT_TRUE(RunEventsUntil(Settled, 10s));
    ASSERT_TRUE(RunEventsUntil([&] {
        return desktop.portal.Log() == GetParam().portalLog && desktop.logind.Log() == GetParam().logindLog;
    }, 3s)) << ::testing::PrintToString(desktop.portal.Log()) << ::testing::PrintToString(desktop.logind.Log());
}

INSTANTIATE_TEST_SUITE_P(
    Late, ReleaseBeforeAnswerTest,
    ::testing::Values(LateCase{"Portal", Answers::Late, true, {"inhibit " + kPortalQuestion, "held", "released close"}, {}},
                      LateCase{"Logind", std::nullopt, false, {}, {"inhibit " + kLogindQuestion, "held", "released"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A portal that has not answered within the limit is passed over, never
// abandoned: its connection stays open for the Response, and a grant that
// comes after all is closed at once.
TEST_F(KeepAwakeTest, PortalGrantPastTheLimitIsClosedWhileLogindHolds)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(Answers::Stalled, Answers::Grant));
    Ask();
    // KeepAwake has returned with the question still out.
    EXPECT_EQ(nivora::power::KeepAwakeRequestsInFlight(), 1u);
    ASSERT_TRUE(RunEventsUntil([&] { return desktop.logind.Held() == 1; }, 15s));
    EXPECT_EQ(desktop.portal.Count("held"), 0) << "logind was asked before the portal answered";
    EXPECT_EQ(nivora::power::KeepAwakeLateAnswers(), 1u);
    EXPECT_EQ(desktop.session.Clients().size(), 2u) << "the portal's question keeps its connection";

    desktop.portal.Go();
    ASSERT_TRUE(RunEventsUntil([&] { return nivora::power::KeepAwakeLateAnswers() == 0; }, 15s));
    EXPECT_EQ(desktop.portal.Log(), (Lines{"inhibit " + kPortalQuestion, "held", "released close"}));
    ASSERT_TRUE(RunEventsUntil([&] { return desktop.session.Clients().size() == 1; }, 10s));
    EXPECT_EQ(desktop.logind.Held(), 1) << "the one hold that counts is still there";
    nivora::LetSleep();
    ASSERT_TRUE(RunEventsUntil([&] { return Settled() && desktop.logind.Held() == 0; }, 10s));
}

TEST_F(KeepAwakeTest, SilentPortalIsPassedOverForLogindAndStillListenedTo)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(Answers::Never, Answers::Grant));
    Ask();
    ASSERT_TRUE(RunEventsUntil([&] { return desktop.portal.Count("inhibit") == 1; }, 10s));
    EXPECT_EQ(desktop.logind.Count("inhibit"), 0);
    ASSERT_TRUE(RunEventsUntil([&] { return desktop.logind.Held() == 1; }, 15s));
    EXPECT_EQ(nivora::power::KeepAwakeLateAnswers(), 1u);
    nivora::LetSleep();
    ASSERT_TRUE(RunEventsUntil([&] { return Settled() && desktop.logind.Held() == 0; }, 10s));
    EXPECT_EQ(nivora::power::KeepAwakeLateAnswers(), 1u) << "the question is never given up";
}

TEST_F(KeepAwakeTest, ReleasedWhileThePortalIsSilentAsksNobodyElse)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(Answers::Never, Answers::Grant));
    Ask();
    ASSERT_TRUE(RunEventsUntil([&] { return desktop.portal.Count("inhibit") == 1; }, 10s));
    nivora::LetSleep();
    ASSERT_TRUE(RunEventsUntil(Settled, 15s));
    EXPECT_TRUE(desktop.logind.Log().empty());
    EXPECT_EQ(nivora::power::KeepAwakeLateAnswers(), 1u);
}

TEST_F(KeepAwakeTest, AskingAgainReplacesTheHold)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(Answers::Grant, Answers::Grant));
    Ask();
    ASSERT_TRUE(RunEventsUntil([&] { return desktop.portal.Held() == 1; }, 10s));
    nivora::KeepAwake("Nivora", "Nivora: 予約録音 05:00:00-06:00:00");
    ASSERT_TRUE(RunEventsUntil([&] { return desktop.portal.Count("released") == 1 && desktop.portal.Held() == 1; }, 10s));
    EXPECT_EQ(desktop.portal.Questions(), (Lines{kPortalQuestion, "|4|Nivora: 予約録音 05:00:00-06:00:00"}));
    nivora::LetSleep();
    ASSERT_TRUE(RunEventsUntil([&] { return Settled() && desktop.portal.Held() == 0; }, 10s));
}

TEST_F(KeepAwakeTest, NothingTouchesTheBusesUntilAHoldIsAsked)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(Answers::Grant, Answers::Grant));
    nivora::LetSleep();
    RunEventsUntil([] { return false; }, 200ms);
    EXPECT_EQ(desktop.session.Clients().size(), 1u);
    EXPECT_EQ(desktop.system.Clients().size(), 1u);
    EXPECT_TRUE(desktop.portal.Log().empty());
    EXPECT_TRUE(desktop.logind.Log().empty());
}

// A session bus whose daemon hangs (accepts connections, never answers):
// the caller's thread is not held, not even by the connecting, and the hold
// is taken from logind while the daemon still hangs.
TEST_F(KeepAwakeTest, HungSessionBusHoldsNeitherAskNorReleaseAndIsPassedOver)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(Answers::Grant, Answers::Grant));
    desktop.session.Freeze();
    ::testing::internal::CaptureStderr();
    Ask();
    // Returned while the daemon is frozen: the question is still out.
    EXPECT_EQ(nivora::power::KeepAwakeRequestsInFlight(), 1u);
    ASSERT_TRUE(RunEventsUntil([&] { return desktop.logind.Held() == 1; }, 15s));
    nivora::LetSleep();
    ASSERT_TRUE(RunEventsUntil([&] { return Settled() && desktop.logind.Held() == 0; }, 10s));
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("the desktop may suspend"), std::string::npos) << "a hold was had";
    desktop.session.Resume();
    RunEventsUntil([] { return false; }, 200ms);
    EXPECT_TRUE(desktop.portal.Log().empty()) << "nothing was left to ask the portal once the daemon woke";
}

// Both daemons hung: nothing can hold, the one line says why, and nothing
// is left waiting once they answer again.
TEST_F(KeepAwakeTest, BothBusesHungHoldNothingAndSaySo)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(Answers::Grant, Answers::Grant));
    desktop.session.Freeze();
    desktop.system.Freeze();
    ::testing::internal::CaptureStderr();
    Ask();
    ASSERT_TRUE(RunEventsUntil(Settled, 15s));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("session bus: the bus daemon does not answer"), std::string::npos) << said;
    EXPECT_NE(said.find("logind: the bus daemon does not answer"), std::string::npos) << said;
    desktop.session.Resume();
    desktop.system.Resume();
    RunEventsUntil([] { return false; }, 200ms);
    EXPECT_TRUE(desktop.portal.Log().empty());
    EXPECT_TRUE(desktop.logind.Log().empty());
}

// No service to be had: nothing held, the caller unaffected, and one line
// on stderr, naming what was tried, however often it asks.
struct Nothing {
    const char* name;
    bool buses;
    const char* tried;
};

void PrintTo(const Nothing& c, std::ostream* os) { *os << c.name; }

class NoServiceTest : public KeepAwakeTest, public ::testing::WithParamInterface<Nothing> {};

TEST_P(NoServiceTest, HoldsNothingAndSaysSoOnce)
{
    if (GetParam().buses) {
        ASSERT_NO_FATAL_FAILURE(StartDesktop(std::nullopt, std::nullopt));
    }
    // Without buses the process keeps the addresses of nothing it started with.
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        Ask();
        ASSERT_TRUE(RunEventsUntil(Settled, 10s));
        nivora::LetSleep();
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("the desktop may suspend while the clock runs ("), std::string::npos) << said;
    EXPECT_NE(said.find(GetParam().tried), std::string::npos) << said;
    if (GetParam().buses) {
        EXPECT_EQ(desktop.session.Clients().size(), 0u);
        EXPECT_EQ(desktop.system.Clients().size(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Buses, NoServiceTest,
                         ::testing::Values(Nothing{"NoBuses", false, "session bus: "},
                                           Nothing{"EmptyBuses", true, "portal: "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeepAwakeApplicationId, IsAReverseDomainName)
{
    const std::string id = nivora::power::KeepAwakeApplicationId();
    EXPECT_GE(std::count(id.begin(), id.end(), '.'), 2) << id;
    EXPECT_EQ(id.find_first_of(" /"), std::string::npos) << id;
    EXPECT_EQ(id.rfind("Nivora"), id.size() - 6) << id;
}

} // namespace
