// The CPU an armed reservation costs: the real program, armed (予約 pressed
// with xdotool), beside minimal Qt dialogs with the same 999 ms precise timer
// and one local-time read a tick, the floor any Qt dialog that keeps the
// time pays. The floor reads the time three ways: with localtime(), which
// looks at the time zone each time (as the program does, to follow a laptop
// carried into another zone), with localtime_r(), which keeps the zone it
// read first, and as a Qt program does, with QTime::currentTime(). All run at once on one private X server, with accessibility
// off, and are measured over the same seconds, several rounds; printed per
// round and as the median ratios.
//
// CPU time on a shared machine moves by a third from round to round at this
// level (a few milliseconds a minute); with --instructions each program runs
// under callgrind instead and the instructions it executes over the same
// seconds are counted, which the machine's load does not change. The kernel's
// side (one poll a tick for all of them) is left out of that count.
//
//   build/bench/bench_armed [--instructions] [seconds per round] [rounds]   (60 and 3 by default)
#include "bench/BenchSupport.h"
#include "tests/support/PrivateXServer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <thread>

namespace {

using namespace nivora::bench;
namespace fs = std::filesystem;

void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    Wait(pid);
}

// Instructions a process under callgrind executed since its counts were
// zeroed, read from the dump it writes on request.
double DumpedInstructions(pid_t pid, const fs::path& dir)
{
    CommandOutput("callgrind_control -d " + std::to_string(pid) + " >/dev/null 2>&1");
    // The request returns before the dump is written.
    const fs::path dump = dir / ("cg." + std::to_string(pid) + ".1");
    for (int attempt = 0; attempt < 600; ++attempt) {
        std::ifstream in(dump);
        std::string line;
        double summary = 0;
        while (std::getline(in, line)) {
            if (line.rfind("summary:", 0) == 0)
                summary = std::atof(line.c_str() + 8);
            else if (line.rfind("totals:", 0) == 0) // the last line of a complete dump
                return summary;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool instructions = argc > 1 && std::strcmp(argv[1], "--instructions") == 0;
    if (instructions) {
        --argc;
        ++argv;
        if (std::system("command -v valgrind callgrind_control >/dev/null") != 0) {
            std::printf("bench_armed: valgrind is not installed (Debian package valgrind)\n");
            return 1;
        }
    }
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (std::system("command -v xdotool >/dev/null") != 0) {
        std::printf("bench_armed: xdotool is not installed (Debian package xdotool)\n");
        return 1;
    }
    nivora::test::PrivateXServer x;
    std::string why;
    if (!x.Start(why)) {
        std::printf("bench_armed: %s\n", why.c_str());
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / ("nivora-bench-armed-" + std::to_string(getpid()));
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "cache");
    setenv("DISPLAY", x.Display().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    setenv("QT_ACCESSIBILITY", "0", 1);
    unsetenv("QT_QPA_PLATFORM");

    // The floors: how a minimal dialog reads the local time each tick.
    struct Floor {
        const char* read;
        const char* option;
        pid_t pid = -1;
        double cost = 0;
        std::vector<double> ratios;
    };
    std::vector<Floor> floors{{"localtime()", nullptr}, {"localtime_r()", "--zone-once"},
                              {"QTime::currentTime()", "--qt"}};
    bool ok = true;
    for (int round = 1; round <= rounds && ok; ++round) {
        auto launch = [&](std::vector<std::string> args) {
            if (instructions)
                args.insert(args.begin(), { "valgrind", "--tool=callgrind",
                                            "--callgrind-out-file=" + (dir / "cg.%p").string() });
            return Spawn(args, -1, instructions ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1);
        };
        const pid_t app = launch({ NIVORA_APP });
        for (Floor& floor : floors)
            floor.pid = floor.option ? launch({ NIVORA_FLOOR, floor.option }) : launch({ NIVORA_FLOOR });
        const std::string wait = instructions ? "timeout 120" : "timeout 20";
        const std::string window
            = CommandOutput(wait + " xdotool search --sync --pid " + std::to_string(app) + " 2>/dev/null | tail -n 1");
        for (const Floor& floor : floors)
            CommandOutput(wait + " xdotool search --sync --pid " + std::to_string(floor.pid) + " >/dev/null 2>&1");
        std::this_thread::sleep_for(std::chrono::seconds(instructions ? 5 : 1)); // all settle
        // 予約 is the dialog's default button.
        CommandOutput("xdotool windowfocus --sync " + window + " key --window " + window + " Return 2>/dev/null");
        std::this_thread::sleep_for(std::chrono::seconds(instructions ? 10 : 2)); // the arming's tail
        const std::string title = CommandOutput("xdotool getwindowname " + window + " 2>/dev/null");
        double appCost = 0;
        if (instructions) {
            CommandOutput("callgrind_control -z " + std::to_string(app) + " >/dev/null 2>&1");
            for (const Floor& floor : floors)
                CommandOutput("callgrind_control -z " + std::to_string(floor.pid) + " >/dev/null 2>&1");
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            appCost = DumpedInstructions(app, dir);
            for (Floor& floor : floors)
                floor.cost = DumpedInstructions(floor.pid, dir);
        } else {
            const double appFrom = ProcessCpu(app);
            for (Floor& floor : floors)
                floor.cost = ProcessCpu(floor.pid);
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            appCost = ProcessCpu(app) - appFrom;
            for (Floor& floor : floors)
                floor.cost = ProcessCpu(floor.pid) - floor.cost;
        }
        const std::string titleAfter = CommandOutput("xdotool getwindowname " + window + " 2>/dev/null");
        Stop(app);
        for (const Floor& floor : floors)
            Stop(floor.pid);
        if (title != "予約中-Nivora" || titleAfter != title) {
            std::printf("bench_armed: not armed (title \"%s\", then \"%s\"); is a sound server running?\n",
                        title.c_str(), titleAfter.c_str());
            ok = false;
            break;
        }
        if (instructions)
            std::printf("round %d, %.0f s: armed Nivora %.0f instructions a tick; minimal Qt dialog,", round, seconds,
                        appCost / seconds);
        else
            std::printf("round %d, %.0f s: armed Nivora %.1f ms = %.4f %% of a core; minimal Qt dialog,", round,
                        seconds, appCost * 1000, appCost / seconds * 100);
        for (Floor& floor : floors) {
            floor.ratios.push_back(floor.cost > 0 ? appCost / floor.cost : 0);
            if (instructions)
                std::printf(" %s %.0f (ratio %.2f)%s", floor.read, floor.cost / seconds, floor.ratios.back(),
                            &floor == &floors.back() ? "\n" : ",");
            else
                std::printf(" %s %.1f ms = %.4f %% (ratio %.2f)%s", floor.read, floor.cost * 1000,
                            floor.cost / seconds * 100, floor.ratios.back(), &floor == &floors.back() ? "\n" : ",");
        }
        std::fflush(stdout);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    if (!floors.front().ratios.empty()) {
        std::printf("armed Nivora against the minimal Qt dialog, median of %zu rounds:", floors.front().ratios.size());
        for (const Floor& floor : floors)
            std::printf(" %.2f with %s%s", median(floor.ratios), floor.read, &floor == &floors.back() ? "" : ",");
        std::printf("   (goal: at most 1.2)\n");
    }
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
