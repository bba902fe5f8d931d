// The program killed outright (SIGKILL) while a reservation is armed: no
// handler runs, so the hold against suspend must go with the process by
// itself: the real gnome-session's inhibitor and the portal's request with
// the closing bus connection, logind's lock with the closing file descriptor.
#include "tests/faults/FaultSupport.h"
#include "tests/support/PrivateBus.h"

#include <algorithm>
#include <csignal>
#include <map>
#include <optional>

namespace nivora::faults {
namespace {

using test::Answers;

enum class Holder { SessionManager, Portal, Logind };

struct KillCase {
    const char* name;
    Holder holder;
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

// The program's environment: the private desktop's buses, and settings and
// cache folders of the test's own.
template <typename Desktop>
std::map<std::string, std::string> ProgramEnvironment(const Desktop& desktop, const ScratchFolder& scratch)
{
    std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", scratch.Path().string()},
                                           {"XDG_CACHE_HOME", scratch.Path().string()}};
    for (const auto& [name, value] : desktop.Environment())
        env[name] = value;
    return env;
}

class KilledWhileArmedTest : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledWhileArmedTest, LeavesNothingHeld)
{
    const KillCase& c = GetParam();
    std::string holder = c.name;
    std::replace(holder.begin(), holder.end(), '_', ' ');
    const std::string fault = "program killed with SIGKILL while armed (hold by " + holder + ")";
    test::PrivateDesktop desktop;
    std::string why;
    const bool portal = c.holder == Holder::Portal;
    ASSERT_TRUE(desktop.Start(portal ? std::optional(Answers::Grant) : std::nullopt, Answers::Grant, why)) << why;
    if (c.holder == Holder::SessionManager) {
        ASSERT_TRUE(desktop.StartSessionManager(why)) << why;
    }
    // Holds the program has, in the words of the service that holds.
    auto held = [&] {
        switch (c.holder) {
        case Holder::SessionManager: return static_cast<int>(desktop.sessionManager.Inhibitors().size());
        case Holder::Portal: return desktop.portal.Held();
        case Holder::Logind: break;
        }
        return desktop.logind.Held();
    };
    ScratchFolder scratch;
    const auto env = ProgramEnvironment(desktop, scratch);
    HelperProcess program;
    ASSERT_TRUE(program.Start({"arm-until-killed"}, env, why)) << why;
    ASSERT_EQ(program.ReadLine(std::chrono::seconds(30)), "armed");
    ASSERT_TRUE(test::RunEventsUntil([&] { return held() == 1; }, std::chrono::seconds(10)))
        << "the armed program holds nothing";

    program.Kill(SIGKILL);
    ASSERT_TRUE(program.Wait(std::chrono::seconds(10)));
    const bool released = test::RunEventsUntil([&] { return held() == 0; }, std::chrono::seconds(10));
    static const char* kWent[] = {
        "gnome-session dropped its inhibitor as the bus connection closed",
        "the portal dropped its request as the bus connection closed",
        "logind's lock ended as its file descriptor closed with the process"};
    RecordFault(fault, released ? kWent[static_cast<int>(c.holder)] : "the hold OUTLIVED the process", "nothing",
                released);
    EXPECT_TRUE(released);
    switch (c.holder) {
    case Holder::SessionManager: EXPECT_FALSE(desktop.sessionManager.SuspendInhibited()); break;
    case Holder::Portal: EXPECT_EQ(desktop.portal.Log().back(), "released gone"); break;
    case Holder::Logind: EXPECT_EQ(desktop.logind.Log().back(), "released"); break;
    }
}

INSTANTIATE_TEST_SUITE_P(Holds, KilledWhileArmedTest,
                         ::testing::Values(KillCase{"session_manager", Holder::SessionManager},
                                           KillCase{"portal", Holder::Portal}, KillCase{"logind", Holder::Logind}),
                         [](const auto& info) { return std::string(info.param.name); });

// The lid lock, held from shortly before the start, is a logind descriptor
// too: it must close with the killed process.
TEST(KilledWithTheLidHeldTest, LeavesNoLidLock)
{
    const std::string fault = "program killed with SIGKILL while the lid is held shortly before the start";
    test::PrivateDesktop desktop;
    std::string why;
    ASSERT_TRUE(desktop.Start(std::nullopt, Answers::Grant, why)) << why;
    auto lidHeld = [&] {
        const auto locks = desktop.logind.Locks();
        return std::any_of(locks.begin(), locks.end(), [](const auto& l) { return l.what == "handle-lid-switch"; });
    };
    ScratchFolder scratch;
    const auto env = ProgramEnvironment(desktop, scratch);
    HelperProcess program;
    ASSERT_TRUE(program.Start({"arm-within-lead-until-killed"}, env, why)) << why;
    ASSERT_EQ(program.ReadLine(std::chrono::seconds(30)), "armed");
    ASSERT_TRUE(test::RunEventsUntil(lidHeld, std::chrono::seconds(10))) << "the lid is not held";

    program.Kill(SIGKILL);
    ASSERT_TRUE(program.Wait(std::chrono::seconds(10)));
    const bool released = test::RunEventsUntil([&] { return !lidHeld(); }, std::chrono::seconds(10));
    RecordFault(fault, released ? "logind's lid lock ended as its file descriptor closed with the process"
                                : "the lid lock OUTLIVED the process",
                "nothing", released);
    EXPECT_TRUE(released);
}

} // namespace
} // namespace nivora::faults
