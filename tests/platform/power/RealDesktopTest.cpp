// Keeping the desktop awake against the real services Debian packages,
// started by hand on private buses: gnome-session 43, and
// xdg-desktop-portal 1.16 with its GTK backend. A hold is judged by the
// session manager's own IsInhibited(4) and GetInhibitors; logind, which
// cannot run here, is the tests' strict stand-in.
#include "tests/support/KeepAwakeFixture.h"

#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace {

using nivora::test::Answers;
using nivora::test::Inhibitor;
using nivora::test::RunEventsUntil;
using nivora::test::power::kWhy;
using nivora::test::power::ScopedVariable;
using nivora::test::power::Settled;
using namespace std::chrono_literals;

class RealDesktopTest : public nivora::test::power::KeepAwakeFixture {
protected:
    const Inhibitor ours{nivora::power::KeepAwakeApplicationId(), kWhy, 4};
    std::vector<Inhibitor> Inhibitors() const { return desktop.sessionManager.Inhibitors(); }
    bool Inhibited() const { return desktop.sessionManager.SuspendInhibited(); }
    // Nivora's own questions to logind (gnome-session asks it too, for the
    // holds it keeps: "user session inhibited").
    int AskedLogind() const { return desktop.logind.Count("inhibit sleep|Nivora|"); }
};

TEST_F(RealDesktopTest, SessionManagerHoldsSuspendUnderNivorasIdUntilLetSleep)
{
    // Every other service is there and would grant: the session manager,
    // which really holds on this desktop, is the one asked.
    ASSERT_NO_FATAL_FAILURE(StartDesktop(Answers::Grant, Answers::Grant));
    ASSERT_NO_FATAL_FAILURE(StartSessionManager());
    std::string why;
    ASSERT_TRUE(desktop.StartPowerManager(Answers::Grant, why)) << why;
    ASSERT_FALSE(Inhibited());

    Ask();
    ASSERT_TRUE(RunEventsUntil([&] { return Inhibited(); }, 10s));
    EXPECT_EQ(Inhibitors(), std::vector<Inhibitor>{ours});
    EXPECT_TRUE(desktop.portal.Log().empty());
    EXPECT_TRUE(desktop.powerManager.Log().empty());
    EXPECT_EQ(AskedLogind(), 0);
    // The session manager passes the hold on to the system, as it does on a
    // real desktop.
    ASSERT_TRUE(RunEventsUntil([&] { return desktop.logind.Held() == 1; }, 10s));
    EXPECT_EQ(desktop.logind.Count("inhibit sleep|"), 1);

    nivora::LetSleep();
    ASSERT_TRUE(RunEventsUntil(Settled, 10s));
    EXPECT_FALSE(Inhibited());
    EXPECT_TRUE(Inhibitors().empty());
    EXPECT_TRUE(RunEventsUntil([&] { return desktop.logind.Held() == 0; }, 10s));
}

// In a sandbox the portal is asked first. Its GTK backend passes the hold
// on to gnome-session without an application id (the portal finds none for
// a program outside a real sandbox), gnome-session refuses it, and the
// portal still answers 0. That grant holds nothing, so it does not count:
// the request is closed and the session manager is asked itself.
TEST_F(RealDesktopTest, PortalGrantTheSessionManagerDoesNotConfirmIsNotCounted)
{
    ScopedVariable snap("SNAP", "/snap/nivora/1");
    ASSERT_NO_FATAL_FAILURE(StartDesktop(std::nullopt, Answers::Grant));
    ASSERT_NO_FATAL_FAILURE(StartSessionManager());
    ASSERT_NO_FATAL_FAILURE(StartRealPortal());

    Ask();
    ASSERT_TRUE(RunEventsUntil([&] { return Inhibited(); }, 15s));
    EXPECT_EQ(Inhibitors(), std::vector<Inhibitor>{ours});
    EXPECT_EQ(AskedLogind(), 0);
    nivora::LetSleep();
    ASSERT_TRUE(RunEventsUntil(Settled, 10s));
    EXPECT_FALSE(Inhibited());
    EXPECT_TRUE(Inhibitors().empty());
}

// Without a session manager the GTK backend can only hold the screen saver
// back, and the portal answers 2: the next service is asked.
TEST_F(RealDesktopTest, PortalResponseTwoMovesOnToLogind)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(std::nullopt, Answers::Grant));
    ASSERT_NO_FATAL_FAILURE(StartRealPortal());
    ::testing::internal::CaptureStderr();
    Ask();
    ASSERT_TRUE(RunEventsUntil([&] { return desktop.logind.Held() == 1; }, 15s));
    nivora::LetSleep();
    ASSERT_TRUE(RunEventsUntil([&] { return Settled() && desktop.logind.Held() == 0; }, 10s));
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("the desktop may suspend"), std::string::npos) << "a hold was had: nothing to report";
}

// The portal's backend stalls past the limit, then resumes: the hold is
// taken from the next service meanwhile, the portal's late answer is closed
// when it comes, and nothing but the hold that counts is left.
TEST_F(RealDesktopTest, StalledPortalBackendLeavesNothingHeldOnceResumed)
{
    ScopedVariable snap("SNAP", "/snap/nivora/1");
    ASSERT_NO_FATAL_FAILURE(StartDesktop(std::nullopt, Answers::Grant));
    ASSERT_NO_FATAL_FAILURE(StartSessionManager());
    ASSERT_NO_FATAL_FAILURE(StartRealPortal());
    desktop.realPortal.StallBackend();

    Ask();
    ASSERT_TRUE(RunEventsUntil([&] { return Inhibited(); }, 20s)) << "the session manager was not asked in time";
    EXPECT_EQ(Inhibitors(), std::vector<Inhibitor>{ours});
    EXPECT_EQ(nivora::power::KeepAwakeLateAnswers(), 1u) << "the portal's question is still listened to";

    desktop.realPortal.ResumeBackend();
    ASSERT_TRUE(RunEventsUntil([] { return nivora::power::KeepAwakeLateAnswers() == 0; }, 20s));
    EXPECT_EQ(Inhibitors(), std::vector<Inhibitor>{ours});

    nivora::LetSleep();
    ASSERT_TRUE(RunEventsUntil(Settled, 10s));
    EXPECT_FALSE(Inhibited());
    EXPECT_TRUE(Inhibitors().empty());
    EXPECT_EQ(AskedLogind(), 0);
}

// gnome-session stalls past the limit, then resumes: logind holds
// meanwhile, and the hold gnome-session grants once it resumes is taken
// back at once, never left beside the one that counts.
TEST_F(RealDesktopTest, StalledSessionManagerIsPassedOverAndItsLateGrantTakenBack)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(std::nullopt, Answers::Grant));
    ASSERT_NO_FATAL_FAILURE(StartSessionManager());
    desktop.sessionManager.Process().Signal(SIGSTOP);
    Ask();
    ASSERT_TRUE(RunEventsUntil([&] { return AskedLogind() == 1 && desktop.logind.Held() == 1; }, 20s));
    EXPECT_EQ(nivora::power::KeepAwakeLateAnswers(), 1u);

    desktop.sessionManager.Process().Signal(SIGCONT);
    ASSERT_TRUE(RunEventsUntil([] { return nivora::power::KeepAwakeLateAnswers() == 0; }, 20s));
    ASSERT_TRUE(RunEventsUntil([&] { return Inhibitors().empty(); }, 10s))
        << ::testing::PrintToString(Inhibitors().size());
    EXPECT_FALSE(Inhibited());
    // gnome-session's own lock on logind, if it took one, goes with its hold.
    ASSERT_TRUE(RunEventsUntil([&] { return desktop.logind.Held() == 1; }, 10s));

    nivora::LetSleep();
    ASSERT_TRUE(RunEventsUntil([&] { return Settled() && desktop.logind.Held() == 0; }, 10s));
}

// Asking again (a new reservation) replaces the hold: the session manager
// is left with the new one alone.
TEST_F(RealDesktopTest, AskingAgainLeavesOneHold)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(std::nullopt, std::nullopt));
    ASSERT_NO_FATAL_FAILURE(StartSessionManager());
    Ask();
    ASSERT_TRUE(RunEventsUntil([&] { return Inhibited(); }, 10s));
    nivora::KeepAwake("Nivora", "Nivora: 予約録音 05:00:00-06:00:00");
    const Inhibitor next{ours.appId, "Nivora: 予約録音 05:00:00-06:00:00", 4};
    ASSERT_TRUE(RunEventsUntil([&] { return Inhibitors() == std::vector<Inhibitor>{next}; }, 10s));
    nivora::LetSleep();
    ASSERT_TRUE(RunEventsUntil(Settled, 10s));
    EXPECT_TRUE(Inhibitors().empty());
}

} // namespace
