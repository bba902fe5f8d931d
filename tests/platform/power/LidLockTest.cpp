// logind's lid lock, on a private system bus with the logind stand-in: what
// the stand-in grants and refuses (as logind 252 and its polkit defaults
// do), and the lid seam taking and letting go of its lock there.
#include "platform/power/LidLock.h"
#include "platform/power/PowerTesting.h"
#include "tests/support/KeepAwakeFixture.h"
#include "tests/support/ShellOutput.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using nivora::test::Answers;
using nivora::test::LogindLock;
using nivora::test::RunEventsUntil;
using nivora::test::Service;
using namespace std::chrono_literals;

constexpr const char* kWhy = "Nivora: 予約録音 03:00:00-04:00:00";

class LidLockTest : public nivora::test::power::KeepAwakeFixture {
protected:
    void TearDown() override
    {
        // The lid seam is reset before the fixture's own teardown runs.
        nivora::power::ResetLidLock();
        KeepAwakeFixture::TearDown();
    }

    // Calls the stand-in's Inhibit from this process (root: CAP_SYS_BOOT).
    QDBusMessage Inhibit(const std::string& what, const std::string& mode) const
    {
        // A named connection to the private system bus; it is dropped again after the call, so
        // each Inhibit gets a fresh connection under the same name rather than Qt handing back the
        // one from the last call.
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(desktop.system.Address()),
                                                            QStringLiteral("lid-lock-test"));
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        // Arguments in logind's order (what, who, why, mode), the same four strings the busctl
        // call below sends as ssss.
        call << QString::fromStdString(what) << QStringLiteral("Nivora") << QString::fromUtf8(kWhy)
             << QString::fromStdString(mode);
        QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
        // Disconnecting does not end the lock: the descriptor travels in the returned message, and
        // the lock lasts as long as some copy of it is open.
        QDBusConnection::disconnectFromBus(QStringLiteral("lid-lock-test"));
        return reply;
    }

    std::vector<LogindLock> Locks() const
    {
        // SettleLidLock comes first so the list reflects the seam's last HoldLid or ReleaseLid.
        nivora::power::SettleLidLock();
        return desktop.logind.Locks();
    }

    // The lock HoldLid should leave: the lid switch, blocked, owned by this process's uid. The
    // direct Inhibit calls run as root, so the request cases expect uid 0 instead.
    const LogindLock ours{"handle-lid-switch", "Nivora", kWhy, "block", static_cast<unsigned>(getuid())};
};

// --- What the stand-in takes -------------------------------------------------------------

struct RequestCase {
    const char* name;
    const char* what;
    const char* mode;
    const char* refusal;  // the stand-in's words for logind's refusal; nullptr: granted
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class LogindRequestTest : public LidLockTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(LogindRequestTest, GrantsOrRefusesAsLogindDoes)
{
    const RequestCase& c = GetParam();
    // No portal; logind grants, so only logind's own validation decides.
    ASSERT_NO_FATAL_FAILURE(StartDesktop(std::nullopt, Answers::Grant));
    const QDBusMessage reply = Inhibit(c.what, c.mode);
    if (c.refusal) {
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName().toStdString(), "org.freedesktop.DBus.Error.InvalidArgs");
        EXPECT_EQ(reply.errorMessage().toStdString(), c.refusal);
        EXPECT_TRUE(desktop.logind.Locks().empty());
        return;
    }
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // The descriptor is the reply's first argument; a reply without arguments gives an invalid
    // descriptor, which the next check catches.
    const auto fd = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
    ASSERT_TRUE(fd.isValid());
    EXPECT_EQ(desktop.logind.Locks(), (std::vector<LogindLock>{{c.what, "Nivora", kWhy, c.mode, 0}}));
}

// Delay is accepted only when every item is sleep or shutdown, so "sleep:handle-lid-switch" with
// delay is refused even though sleep alone could be delayed. An empty what and "::" are both
// refused, and the what is echoed back after "Invalid what ".
INSTANTIATE_TEST_SUITE_P(
    Requests, LogindRequestTest,
    ::testing::Values(
        RequestCase{"LidBlock", "handle-lid-switch", "block", nullptr},
        RequestCase{"SleepAndShutdownDelay", "sleep:shutdown", "delay", nullptr},
        RequestCase{"LidDelay", "handle-lid-switch", "delay", "Delay inhibitors only supported for shutdown and sleep"},
        RequestCase{"SleepAndLidDelay", "sleep:handle-lid-switch", "delay",
                    "Delay inhibitors only supported for shutdown and sleep"},
        RequestCase{"UnknownWhat", "lid-switch", "block", "Invalid what lid-switch"},
        RequestCase{"EmptyWhat", "", "block", "Invalid what "},
        RequestCase{"OnlyColons", "::", "block", "Invalid what ::"},
        RequestCase{"WeakMode", "handle-lid-switch", "block-weak", "Invalid mode block-weak"}),
    [](const auto& info) { return std::string(info.param.name); });

// The lock lasts exactly as long as its descriptor: every copy closed, it is
// gone from the list.
TEST_F(LidLockTest, StandInDropsTheLockWhenItsDescriptorCloses)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(std::nullopt, Answers::Grant));
    QDBusMessage reply = Inhibit("handle-lid-switch", "block");
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(desktop.logind.Locks().size(), 1u);
    reply = QDBusMessage();  // the last copy of the descriptor
    EXPECT_TRUE(RunEventsUntil([&] { return desktop.logind.Locks().empty(); }, 10s));
}

// Who may take it: polkit allows any user with a local session, active or
// not, and nobody else. The caller is the user nobody, without capabilities.
struct CallerCase {
    const char* name;
    const char* sessions;
    bool granted;
};

void PrintTo(const CallerCase& c, std::ostream* os) { *os << c.name; }

class LogindCallerTest : public LidLockTest, public ::testing::WithParamInterface<CallerCase> {};

TEST_P(LogindCallerTest, LidLockForAUserWithALocalSessionOnly)
{
    const CallerCase& c = GetParam();
    // setpriv can only switch to uid 65534 when the test runs as root.
    if (getuid() != 0)
        GTEST_SKIP() << "calling as the user nobody needs root";
    ASSERT_NO_FATAL_FAILURE(StartDesktop(std::nullopt, std::nullopt));
    std::string why;
    // The sessions string gives uid 65534 a local session ("65534") or none ("").
    ASSERT_TRUE(desktop.logind.Start(Service::Logind, desktop.system, Answers::Grant, why, c.sessions)) << why;
    // nobody must reach the bus's socket in the bus's own folder.
    ASSERT_EQ(chmod(desktop.system.Folder().c_str(), 0755), 0);
    // `2>&1` puts busctl's error text in the output, and "echo status $?" appends its exit code,
    // so a single string carries both.
    const std::string said = nivora::test::ShellOutput(
        "setpriv --reuid=65534 --regid=65534 --clear-groups busctl --address='" + desktop.system.Address()
        + "' call org.freedesktop.login1 /org/freedesktop/login1 org.freedesktop.login1.Manager Inhibit ssss "
          "handle-lid-switch Nivora test block 2>&1; echo status $?");
    if (c.granted) {
        EXPECT_NE(said.find("status 0"), std::string::npos) << said;
        EXPECT_EQ(desktop.logind.Count("held"), 1);
    } else {
        EXPECT_NE(said.find("Access denied"), std::string::npos) << said;  // busctl's words for AccessDenied
        EXPECT_EQ(said.find("status 0"), std::string::npos) << said;
        EXPECT_EQ(desktop.logind.Count("held"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Callers, LogindCallerTest,
                         ::testing::Values(CallerCase{"WithALocalSession", "65534", true},
                                           CallerCase{"WithoutASession", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The lid seam ------------------------------------------------------------------------

TEST_F(LidLockTest, HeldOnceUntilReleased)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(std::nullopt, Answers::Grant));
    nivora::HoldLid("Nivora", kWhy);
    nivora::HoldLid("Nivora", kWhy);
    EXPECT_EQ(Locks(), std::vector<LogindLock>{ours});
    EXPECT_EQ(desktop.logind.Count("inhibit"), 1);
    // Only the fixture's own connection remains: the lock is kept by the descriptor alone.
    EXPECT_TRUE(RunEventsUntil([&] { return desktop.system.Clients().size() == 1; }, 10s))
        << "the connection outlived the question";

    nivora::ReleaseLid();
    EXPECT_TRUE(RunEventsUntil([&] { return Locks().empty(); }, 10s));
    // After a release, holding again must take a new lock.
    nivora::HoldLid("Nivora", kWhy);
    EXPECT_EQ(Locks(), std::vector<LogindLock>{ours}) << "not taken again after a release";
}

TEST_F(LidLockTest, ReleasedBeforeItIsTakenLeavesNothing)
{
    // Logind answers late, so the release comes before the grant. The grant still lands (one
    // "held"), and the lock must then be dropped rather than kept.
    ASSERT_NO_FATAL_FAILURE(StartDesktop(std::nullopt, Answers::Late));
    nivora::HoldLid("Nivora", kWhy);
    nivora::ReleaseLid();
    nivora::power::SettleLidLock();
    EXPECT_EQ(desktop.logind.Count("held"), 1);
    EXPECT_TRUE(RunEventsUntil([&] { return desktop.logind.Locks().empty(); }, 10s));
}

TEST_F(LidLockTest, RefusalIsOneLineOnStderrAndNothingHeld)
{
    ASSERT_NO_FATAL_FAILURE(StartDesktop(std::nullopt, Answers::Refuse));
    ::testing::internal::CaptureStderr();
    nivora::HoldLid("Nivora", kWhy);
    nivora::ReleaseLid();
    nivora::HoldLid("Nivora", kWhy);
    nivora::power::SettleLidLock();
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Both HoldLid calls ask logind, so a refusal is not remembered, yet the warning below appears
    // only once.
    EXPECT_EQ(desktop.logind.Count("inhibit"), 2);
    EXPECT_TRUE(desktop.logind.Locks().empty());
    const std::string line = ": a closed lid may suspend the computer while a take is due (logind: refused)\n";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    // Searches for "closed lid" again past the end of the first matching line; any later match
    // means it was said twice.
    EXPECT_EQ(said.find("closed lid", said.find(line) + line.size()), std::string::npos) << "said once: " << said;
}

} // namespace
