#pragma once
// Small helpers shared by the benchmark programs: child processes with their
// resource use, clocks, and reading WAV files.
#include "tests/support/ShellOutput.h"

#include <sndfile.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace nivora::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

struct ChildUse {
    int status = -1;
    double cpuSeconds = 0;   // user + sys
    long peakRssKb = 0;
};

// Starts argv[0] (searched in PATH) with this process's environment, its
// stdout and stderr on the given descriptors if any; -1 on failure.
inline pid_t Spawn(const std::vector<std::string>& args, int stdoutFd = -1, int stderrFd = -1)
{
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (stderrFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for a child and returns what it used.
inline ChildUse Wait(pid_t pid)
{
    ChildUse use;
    rusage r{};
    if (wait4(pid, &use.status, 0, &r) == pid) {
        use.cpuSeconds = r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
        use.peakRssKb = r.ru_maxrss;
    }
    return use;
}

// The path of this program, to run it again as a child.
inline std::string Self()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

inline long PeakRssKb()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss;
}

struct WavInfo {
    int format = 0;
    int channels = 0;
    int rate = 0;
    std::int64_t frames = 0;
};

inline std::optional<WavInfo> ProbeWav(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return std::nullopt;
    sf_close(f);
    return WavInfo{info.format, info.channels, info.samplerate, info.frames};
}

// Left-channel 16-bit samples of a WAV file.
inline std::vector<std::int16_t> LeftChannel(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<std::int16_t> left;
    if (!f)
        return left;
    std::vector<short> block(static_cast<std::size_t>(4096 * info.channels));
    sf_count_t n;
    while ((n = sf_readf_short(f, block.data(), 4096)) > 0) {
        for (sf_count_t i = 0; i < n; ++i)
            left.push_back(block[static_cast<std::size_t>(i * info.channels)]);
    }
    sf_close(f);
    return left;
}

// What a shell command prints, without its trailing newlines.
inline std::string CommandOutput(const std::string& command)
{
    std::string out = nivora::test::ShellOutput(command);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

inline // CPU time of every thread of a process, in seconds (the scheduler's own
// count, finer than the clock ticks of /proc/<pid>/stat).
double ProcessCpu(pid_t pid)
{
    double total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (in >> ns)
            total += ns / 1e9;
    }
    return total;
}

} // namespace nivora::bench
