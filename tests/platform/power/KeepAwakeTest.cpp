// Keeping the desktop awake, on real D-Bus: private buses with stand-ins for
// the desktop portal and logind that log what they are asked.
#include "platform/power/KeepAwake.h"
#include "platform/power/PowerTesting.h"
#include "tests/support/PrivateBus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using nivora::test::Answers;
using nivora::test::SpinUntil;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

constexpr const char* kWhy = "Nivora: 予約録音 03:00:00-04:00:00";
const std::string kPortalQuestion = std::string("|4|") + kWhy;
const std::string kLogindQuestion = std::string("sleep|Nivora|") + kWhy + "|block";

bool Settled()
{
    return nivora::power::KeepAwakeRequestsInFlight() == 0;
}

class KeepAwakeTest : public ::testing::Test {
protected:
    // Holds go before the buses they were taken on.
    void TearDown() override { nivora::power::ResetKeepAwake(); }

    void StartDesktop(std::optional<Answers> portal, std::optional<Answers> logind)
    {
        std::string why;
        ASSERT_TRUE(desktop.Start(portal, logind, why)) << why;
    }

    static void Ask() { nivora::KeepAwake("Nivora", kWhy); }

    nivora::test::PrivateDesktop desktop;
};

TEST_F(KeepAwakeTest, PortalHoldsSuspendAloneWithTheReasonUntilLetSleep)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(Answers::Grant, Answers::Grant));
    Ask();
    ASSERT_TRUE(SpinUntil([&] { return desktop.portal.Held() == 1; }));
    EXPECT_EQ(desktop.portal.Questions(), Lines{kPortalQuestion});
    EXPECT_EQ(desktop.session.Clients().size(), 2u) << "the service and the hold's own connection";

    nivora::LetSleep();
    ASSERT_TRUE(SpinUntil([&] { return Settled() && desktop.portal.Held() == 0; }));
    EXPECT_EQ(desktop.portal.Log(), (Lines{"inhibit " + kPortalQuestion, "held", "released close"}));
    EXPECT_TRUE(desktop.logind.Log().empty());
    EXPECT_EQ(desktop.session.Clients().size(), 1u) << "the connection goes with the hold";
}

// The ways the portal can be missing; logind is asked each time.
struct NoPortal {
    const char* name;
    std::optional<Answers> portal;  // nullopt: nobody owns the portal's name
    bool sessionBus;                // false: no session bus answers at all
};

void PrintTo(const NoPortal& c, std::ostream* os) { *os << c.name; }

class LogindFallbackTest : public KeepAwakeTest, public ::testing::WithParamInterface<NoPortal> {};

TEST_P(LogindFallbackTest, LogindHoldsSleepByAFileDescriptorUntilLetSleep)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(GetParam().portal, Answers::Grant));
    if (!GetParam().sessionBus)
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + desktop.session.Folder() + "/nothing").c_str(), 1);
    Ask();
    ASSERT_TRUE(SpinUntil([&] { return desktop.logind.Held() == 1; }));
    EXPECT_EQ(desktop.logind.Questions(), Lines{kLogindQuestion});
    // The descriptor alone holds the lock: no connection is kept for it.
    ASSERT_TRUE(SpinUntil([&] { return desktop.system.Clients().size() == 1; }));
    EXPECT_EQ(desktop.logind.Held(), 1);

    nivora::LetSleep();
    ASSERT_TRUE(SpinUntil([&] { return Settled() && desktop.logind.Held() == 0; }));
    EXPECT_EQ(desktop.logind.Log(), (Lines{"inhibit " + kLogindQuestion, "held", "released"}));
    EXPECT_EQ(desktop.portal.Held(), 0);
}

INSTANTIATE_TEST_SUITE_P(Portal, LogindFallbackTest,
                         ::testing::Values(NoPortal{"NameNotOwned", std::nullopt, true},
                                           NoPortal{"Refuses", Answers::Refuse, true},
                                           NoPortal{"NoSessionBus", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A release that comes before the answer: the hold granted late is let go
// as soon as it lands, and nothing is left held. (A release that comes while
// the portal's refusal is on its way asks logind nothing at all.)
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
    nivora::LetSleep();
    EXPECT_EQ(nivora::power::KeepAwakeRequestsInFlight(), 1u) << "the question is still out";
    ASSERT_TRUE(SpinUntil(Settled));
    ASSERT_TRUE(SpinUntil([&] {
        return desktop.portal.Log() == GetParam().portalLog && desktop.logind.Log() == GetParam().logindLog;
    }, 3s)) << ::testing::PrintToString(desktop.portal.Log()) << ::testing::PrintToString(desktop.logind.Log());
}

INSTANTIATE_TEST_SUITE_P(
    Late, ReleaseBeforeAnswerTest,
    ::testing::Values(LateCase{"Portal", Answers::Late, true, {"inhibit " + kPortalQuestion, "held", "released close"}, {}},
                      LateCase{"Logind", std::nullopt, false, {}, {"inhibit " + kLogindQuestion, "held", "released"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeepAwakeTest, SilentPortalIsGivenUpForLogindWhileTheCallerGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(Answers::Never, Answers::Grant));
    Ask();
    // KeepAwake has returned with the question still out.
    EXPECT_EQ(nivora::power::KeepAwakeRequestsInFlight(), 1u);
    ASSERT_TRUE(SpinUntil([&] { return desktop.portal.Count("inhibit") == 1; }));
    EXPECT_EQ(desktop.logind.Count("inhibit"), 0);
    ASSERT_TRUE(SpinUntil([&] { return desktop.logind.Held() == 1; }, 15s));
    EXPECT_EQ(desktop.session.Clients().size(), 1u) << "the silent portal's question is withdrawn";
    nivora::LetSleep();
    ASSERT_TRUE(SpinUntil([&] { return Settled() && desktop.logind.Held() == 0; }));
}

TEST_F(KeepAwakeTest, ReleasedWhileThePortalIsSilentAsksNobodyElse)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(Answers::Never, Answers::Grant));
    Ask();
    ASSERT_TRUE(SpinUntil([&] { return desktop.portal.Count("inhibit") == 1; }));
    nivora::LetSleep();
    ASSERT_TRUE(SpinUntil(Settled, 15s));
    EXPECT_TRUE(desktop.logind.Log().empty());
    EXPECT_EQ(desktop.session.Clients().size(), 1u);
}

TEST_F(KeepAwakeTest, AskingAgainReplacesTheHold)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(Answers::Grant, Answers::Grant));
    Ask();
    ASSERT_TRUE(SpinUntil([&] { return desktop.portal.Held() == 1; }));
    nivora::KeepAwake("Nivora", "Nivora: 予約録音 05:00:00-06:00:00");
    ASSERT_TRUE(SpinUntil([&] { return desktop.portal.Count("released") == 1 && desktop.portal.Held() == 1; }));
    EXPECT_EQ(desktop.portal.Questions(), (Lines{kPortalQuestion, "|4|Nivora: 予約録音 05:00:00-06:00:00"}));
    nivora::LetSleep();
    ASSERT_TRUE(SpinUntil([&] { return Settled() && desktop.portal.Held() == 0; }));
}

TEST_F(KeepAwakeTest, NothingTouchesTheBusesUntilAHoldIsAsked)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(Answers::Grant, Answers::Grant));
    nivora::LetSleep();
    SpinUntil([] { return false; }, 200ms);
    EXPECT_EQ(desktop.session.Clients().size(), 1u);
    EXPECT_EQ(desktop.system.Clients().size(), 1u);
    EXPECT_TRUE(desktop.portal.Log().empty());
    EXPECT_TRUE(desktop.logind.Log().empty());
}

// Neither service to be had: nothing held, the caller unaffected, and one
// line on stderr however often it asks.
class NoServiceTest : public KeepAwakeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NoServiceTest, HoldsNothingAndSaysSoOnce)
{
    const bool buses = GetParam();
    if (buses) {
        ASSERT_NO_FATAL_FAILURE(StartDesktop(std::nullopt, std::nullopt));
    }
    // Without buses the process keeps the addresses of nothing it started with.
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        Ask();
        ASSERT_TRUE(SpinUntil(Settled));
        nivora::LetSleep();
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("the desktop may suspend while the clock runs"), std::string::npos) << said;
    if (buses) {
        EXPECT_EQ(desktop.session.Clients().size(), 0u);
        EXPECT_EQ(desktop.system.Clients().size(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Buses, NoServiceTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "EmptyBuses" : "NoBuses"; });

} // namespace
