// A process killed in the middle of a take leaves a playable file: the take's
// header is brought up to date while it records, not only when it ends.
#include "platform/audio/Recorder.h"
#include "platform/audio/SignalInput.h"
#include "platform/audio/TakeFile.h"
#include "tests/support/WavCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace nivora::audio;

// Its presence in the environment is what lets the disabled child test run instead of skipping;
// the parent adds it only for the process it spawns.
constexpr const char* kChildVariable = "NIVORA_KILLED_CAPTURE_CHILD";
// The child prints this prefix before its take's path, and the parent scans its output for it.
constexpr const char* kPathMarker = "TAKE-PATH:";
const AudioFormat kFormat{16, 2, 8000};

// The frames the take's header on disk announces.
std::uint64_t AnnouncedFrames(const std::string& path)
{
    // A file shorter than the header announces nothing yet, so it counts as zero frames.
    const auto header = nivora::test::ReadBytes(path, TakeFile::DataOffset());
    if (header.size() < TakeFile::DataOffset())
        return 0;
    // The 32-bit little-endian value at byte 76 is a byte count, divided by the bytes per frame to
    // give frames.
    return nivora::test::Le32(header, 76) / kFormat.BytesPerFrame();
}

// Run in a child process by the test below: records until it is killed.
TEST(KilledCapture, DISABLED_ChildRecordsUntilKilled)
{
    if (!std::getenv(kChildVariable))
        GTEST_SKIP() << "only run as the child of KilledCapture.LeavesAPlayableTake";
    SignalShape shape;
    shape.waveform = SignalShape::Waveform::FrameCounter;
    shape.pace = SignalShape::Pace::RealTime;
    auto input = MakeSignalInput(shape);
    std::string why;
    auto take = TakeFile::Create(kFormat, why);
    ASSERT_TRUE(take) << why;
    auto recorder = Recorder::Start(*input, *take, why);
    ASSERT_TRUE(recorder) << why;
    // The path is reported only once the header on disk already announces one second of frames, so
    // the kill that follows tests a header updated during recording.
    while (AnnouncedFrames(take->Path()) < kFormat.samplesPerSecond)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::printf("%s%s\n", kPathMarker, take->Path().c_str());
    // Flushed because stdout is a pipe, not a terminal, and the child then blocks forever without
    // exiting.
    std::fflush(stdout);
    // Only the parent's SIGKILL ends the child, so the recorder never gets to finish the take.
    for (;;)
        pause();
}

// Reads the child's output until the marker line; empty on timeout or EOF.
std::string ReadTakePath(int fd)
{
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // The 100 ms poll lets the 30-second deadline be checked even while the child prints
        // nothing.
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return {};
        // Output is gathered across reads because the marker line may arrive split.
        seen.append(buffer, static_cast<std::size_t>(n));
        const auto at = seen.find(kPathMarker);
        if (at != std::string::npos) {
            const auto end = seen.find('\n', at);
            // A marker without its newline may still have part of the path to come.
            if (end != std::string::npos)
                return seen.substr(at + std::string(kPathMarker).size(), end - at - std::string(kPathMarker).size());
        }
    }
    return {};
}

pid_t SpawnChild(int stdoutFd)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back(std::string(kChildVariable) + "=1");
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // Re-runs this same test binary, with the filter and the flag for disabled tests selecting
    // only the child test.
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=KilledCapture.DISABLED_ChildRecordsUntilKilled";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end.
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

TEST(KilledCapture, LeavesAPlayableTake)
{
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = SpawnChild(pipeFds[1]);
    // The parent drops its own write end so a dead child shows as EOF in ReadTakePath.
    close(pipeFds[1]);
    ASSERT_GT(child, 0);
    const std::string path = ReadTakePath(pipeFds[0]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(pipeFds[0]);
    ASSERT_FALSE(path.empty()) << "the child never reported its take";

    const auto wav = nivora::test::ReadWav(path);
    ASSERT_TRUE(wav) << path << " does not open as a WAV file";
    EXPECT_EQ(wav->format, kFormat);
    EXPECT_GE(wav->frames, static_cast<std::int64_t>(kFormat.samplesPerSecond));
    EXPECT_EQ(nivora::test::FirstCounterBreak(*wav, 0), -1);
    // The killed child could not remove its take, so the test does.
    std::remove(path.c_str());
}

} // namespace
