// The CPU an armed reservation costs: the real program, armed (予約 pressed
// with xdotool), beside minimal Qt dialogs with the same 999 ms precise timer
// and one local-time read a tick, the floor any Qt dialog that keeps the
// time pays. The floor reads the time twice over: with localtime(), which
// looks at the time zone each time (as the program does, to follow a laptop
// carried into another zone), and with localtime_r(), which keeps the zone it
// read first. All run at once on one private X server, with accessibility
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

    std::vector<double> ratios, ratiosZoneOnce;
    bool ok = true;
    for (int round = 1; round <= rounds && ok; ++round) {
        auto launch = [&](std::vector<std::string> args) {
            if (instructions)
                args.insert(args.begin(), { "valgrind", "--tool=callgrind",
                                            "--callgrind-out-file=" + (dir / "cg.%p").string() });
            return Spawn(args, -1, instructions ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1);
        };
        const pid_t app = launch({ NIVORA_APP });
        const pid_t floor = launch({ NIVORA_FLOOR });
        const pid_t floorZoneOnce = launch({ NIVORA_FLOOR, "--zone-once" });
        const std::string wait = instructions ? "timeout 120" : "timeout 20";
        const std::string window
            = CommandOutput(wait + " xdotool search --sync --pid " + std::to_string(app) + " 2>/dev/null | tail -n 1");
        for (const pid_t peer : { floor, floorZoneOnce })
            CommandOutput(wait + " xdotool search --sync --pid " + std::to_string(peer) + " >/dev/null 2>&1");
        std::this_thread::sleep_for(std::chrono::seconds(instructions ? 5 : 1)); // all settle
        // 予約 is the dialog's default button.
        CommandOutput("xdotool windowfocus --sync " + window + " key --window " + window + " Return 2>/dev/null");
        std::this_thread::sleep_for(std::chrono::seconds(instructions ? 10 : 2)); // the arming's tail
        const std::string title = CommandOutput("xdotool getwindowname " + window + " 2>/dev/null");
        double appCpu = 0, floorCpu = 0, onceCpu = 0;
        if (instructions) {
            for (const pid_t process : { app, floor, floorZoneOnce })
                CommandOutput("callgrind_control -z " + std::to_string(process) + " >/dev/null 2>&1");
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            appCpu = DumpedInstructions(app, dir);
            floorCpu = DumpedInstructions(floor, dir);
            onceCpu = DumpedInstructions(floorZoneOnce, dir);
        } else {
            const double appFrom = ProcessCpu(app), floorFrom = ProcessCpu(floor),
                         onceFrom = ProcessCpu(floorZoneOnce);
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            appCpu = ProcessCpu(app) - appFrom;
            floorCpu = ProcessCpu(floor) - floorFrom;
            onceCpu = ProcessCpu(floorZoneOnce) - onceFrom;
        }
        const std::string titleAfter = CommandOutput("xdotool getwindowname " + window + " 2>/dev/null");
        for (const pid_t process : { app, floor, floorZoneOnce })
            Stop(process);
        if (title != "予約中-Nivora" || titleAfter != title) {
            std::printf("bench_armed: not armed (title \"%s\", then \"%s\"); is a sound server running?\n",
                        title.c_str(), titleAfter.c_str());
            ok = false;
            break;
        }
        ratios.push_back(floorCpu > 0 ? appCpu / floorCpu : 0);
        ratiosZoneOnce.push_back(onceCpu > 0 ? appCpu / onceCpu : 0);
        if (instructions) {
            std::printf("round %d, %.0f s: armed Nivora %.0f instructions a tick; minimal Qt dialog, localtime() %.0f "
                        "(ratio %.2f), localtime_r() %.0f (ratio %.2f)\n",
                        round, seconds, appCpu / seconds, floorCpu / seconds, ratios.back(), onceCpu / seconds,
                        ratiosZoneOnce.back());
            std::fflush(stdout);
            continue;
        }
        std::printf("round %d, %.0f s: armed Nivora %.1f ms = %.4f %% of a core; minimal Qt dialog, localtime() "
                    "%.1f ms = %.4f %% (ratio %.2f), localtime_r() %.1f ms = %.4f %% (ratio %.2f)\n",
                    round, seconds, appCpu * 1000, appCpu / seconds * 100, floorCpu * 1000,
                    floorCpu / seconds * 100, ratios.back(), onceCpu * 1000, onceCpu / seconds * 100,
                    ratiosZoneOnce.back());
        std::fflush(stdout);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    if (!ratios.empty()) {
        std::printf("armed Nivora against the minimal Qt dialog, median of %zu rounds: %.2f with localtime(), "
                    "%.2f with localtime_r()   (goal: at most 1.2)\n",
                    ratios.size(), median(ratios), median(ratiosZoneOnce));
    }
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
