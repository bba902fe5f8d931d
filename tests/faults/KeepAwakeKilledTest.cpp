// The program killed outright (SIGKILL) while a reservation is armed: no
// handler runs, so the hold against suspend must go with the process by
// itself: the portal's request with the closing bus connection, logind's
// lock with the closing file descriptor.
#include "tests/faults/FaultSupport.h"
#include "tests/support/PrivateBus.h"

#include <csignal>
#include <map>
#include <optional>

namespace nivora::faults {
namespace {

using test::Answers;

struct KillCase {
    const char* name;
    bool portal;  // false: no portal, the hold is logind's
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class KilledWhileArmedTest : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledWhileArmedTest, LeavesNothingHeld)
{
    const KillCase& c = GetParam();
    const std::string fault = std::string("program killed with SIGKILL while armed (hold by ") + c.name + ")";
    test::PrivateDesktop desktop;
    std::string why;
    ASSERT_TRUE(desktop.Start(c.portal ? std::optional(Answers::Grant) : std::nullopt, Answers::Grant, why)) << why;
    test::PowerService& service = c.portal ? desktop.portal : desktop.logind;
    ScratchFolder scratch;
    std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", scratch.Path().string()},
                                           {"XDG_CACHE_HOME", scratch.Path().string()}};
    for (const auto& [name, value] : desktop.Environment())
        env[name] = value;
    HelperProcess program;
    ASSERT_TRUE(program.Start({"arm-until-killed"}, env, why)) << why;
    ASSERT_EQ(program.ReadLine(std::chrono::seconds(30)), "armed");
    ASSERT_TRUE(test::SpinUntil([&] { return service.Held() == 1; })) << "the armed program holds nothing";

    program.Kill(SIGKILL);
    ASSERT_TRUE(program.Wait(std::chrono::seconds(10)));
    const bool released = test::SpinUntil([&] { return service.Held() == 0; });
    const auto log = service.Log();
    const char* went = c.portal ? "the portal dropped its request as the bus connection closed"
                                : "logind's lock ended as its file descriptor closed with the process";
    RecordFault(fault, released ? went : "the hold OUTLIVED the process", "nothing", released);
    EXPECT_TRUE(released);
    EXPECT_EQ(log.back(), c.portal ? "released gone" : "released");
}

INSTANTIATE_TEST_SUITE_P(Holds, KilledWhileArmedTest,
                         ::testing::Values(KillCase{"portal", true}, KillCase{"logind", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace nivora::faults
