// The program killed outright (SIGKILL) while its wake helper holds an
// alarm for the start: no handler runs, so the helper must end by itself
// (its parent-death signal, and the end of its input), and the alarm with
// its file descriptor. The helper is the built one with its capability, run
// for the user nobody, as installed.
#include "platform/power/Wake.h"
#include "tests/faults/FaultSupport.h"
#include "tests/support/WakeHelperCopy.h"

#include <csignal>
#include <sstream>
#include <thread>

namespace nivora::faults {
namespace {

TEST(KilledWhileWakingTest, LeavesNoHelperAndNoAlarm)
{
    const std::string fault = "program killed with SIGKILL while armed (wake alarm held by its helper)";
    test::WakeHelperCopy helper(NIVORA_WAKE_HELPER, true);
    if (!helper.Ok()) {
        RecordSkipped(fault, helper.Why());
        GTEST_SKIP() << helper.Why();
    }
    ScratchFolder scratch;
    std::string why;
    HelperProcess program;
    ASSERT_TRUE(program.Start({"arm-until-killed", helper.Launcher()},
                              {{"XDG_CONFIG_HOME", scratch.Path().string()},
                               {"XDG_CACHE_HOME", scratch.Path().string()}},
                              why))
        << why;
    const auto armed = program.ReadLine(std::chrono::seconds(30));
    ASSERT_TRUE(armed) << "the program did not arm";
    std::istringstream words(*armed);
    std::string word;
    pid_t pid = -1;
    std::time_t start = 0;
    words >> word >> pid >> start;
    ASSERT_EQ(word, "armed");
    ASSERT_GT(pid, 0) << "armed without a wake helper";
    const auto alarm = test::AwaitAlarmAt(pid, start - kWakeLeadSeconds, std::chrono::seconds(30));
    ASSERT_TRUE(alarm && alarm->expires == start - kWakeLeadSeconds) << "the helper holds no alarm for the start";

    program.Kill(SIGKILL);
    ASSERT_TRUE(program.Wait(std::chrono::seconds(10)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!test::ProcessGone(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool gone = test::ProcessGone(pid);
    RecordFault(fault,
                gone ? "the helper ended with the program (parent-death signal), its alarm with its file descriptor"
                     : "the helper and its alarm OUTLIVED the program",
                "nothing", gone);
    EXPECT_TRUE(gone);
}

} // namespace
} // namespace nivora::faults
