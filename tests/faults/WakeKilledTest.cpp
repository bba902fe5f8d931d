// The program killed outright (SIGKILL) while its wake helper holds an
// alarm for the start: no handler runs, so the helper must end by itself
// (its parent-death signal, and the end of its input), and the alarm with
// its file descriptor. The program runs from a copy laid out as the package
// installs it (bin/, libexec/nivora/) and finds its helper there by itself;
// the helper is the built one with its capability, run for the user nobody.
#include "platform/power/Wake.h"
#include "tests/faults/FaultSupport.h"
#include "tests/support/WakeHelperCopy.h"

#include <csignal>
#include <filesystem>
#include <optional>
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
    namespace fs = std::filesystem;
    const fs::path bin = scratch.Path() / "usr/bin", libexec = scratch.Path() / "usr/libexec/nivora";
    fs::create_directories(bin);
    fs::create_directories(libexec);
    const fs::path programPath = bin / fs::path(NIVORA_FAULT_HELPER).filename();
    std::error_code linked;
    fs::create_hard_link(NIVORA_FAULT_HELPER, programPath, linked);
    if (linked)
        fs::copy_file(NIVORA_FAULT_HELPER, programPath);
    fs::create_symlink(helper.Launcher(), libexec / "nivora-wake");
    std::string why;
    HelperProcess program;
    ASSERT_TRUE(program.StartProgram(programPath.string(), {"arm-until-killed", "installed"},
                                     {{"XDG_CONFIG_HOME", scratch.Path().string()},
                                      {"XDG_CACHE_HOME", scratch.Path().string()}},
                                     why))
        << why;
    // Its stderr comes on the same pipe: the hold against suspend may say
    // that no desktop holds.
    std::optional<std::string> armed;
    do
        armed = program.ReadLine(std::chrono::seconds(30));
    while (armed && armed->rfind("armed", 0) != 0);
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
