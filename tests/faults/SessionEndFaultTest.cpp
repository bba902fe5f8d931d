// The session ends under a running take: SIGTERM (shutdown), SIGHUP (the
// terminal closed, logout) or the display going away (the X server killed,
// or the Wayland compositor of a native Wayland client, as a logout does).
// The take so far must be saved into the form's folder, named after that
// moment, with no box and no settings written; a take that cannot be saved
// stays in the cache folder with a header that covers it. Also: a box of the
// clock's start branch left open across the end second, and a settings file
// of a gigabyte.
#include "tests/faults/FaultSupport.h"
#include "tests/support/PrivateSoundServer.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/WavCheck.h"

#include <ctime>
#include <fstream>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nivora::faults {
namespace {

// Two bytes per frame: 16-bit samples on one channel, the format the real-binary test below checks
// for its saved take.
constexpr std::uint64_t kBytesPerFrame = 2;

// Counts the frames that a take's header claims, not the bytes actually on disk: the data chunk's
// size divided by the frame size, so a header announcing 24000 data bytes gives 12000 frames.
std::uint64_t AnnouncedFrames(const std::filesystem::path& take)
{
    return ReadWavSizes(take).dataBytes / kBytesPerFrame;
}

// A private weston on its headless backend, in a runtime folder of its own,
// killed when destroyed: a real compositor for a native Wayland client.
class PrivateCompositor {
public:
    // Returns true once the compositor's socket appears in the runtime folder. On false, `why`
    // says what failed and no weston process is left behind.
    bool Start(const std::filesystem::path& runtime, std::string& why)
    {
        if (access("/usr/bin/weston", X_OK) != 0) {
            why = "weston is not installed (Debian package weston)";
            return false;
        }
        std::filesystem::create_directories(runtime);
        // XDG runtime folders are expected to be private to their owner (mode 0700), so the folder
        // is narrowed to that before the compositor uses it.
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        runtime_ = runtime.string();
        // The socket name carries this process's id, so two test processes running at once name
        // different sockets.
        socket_ = "nivora-test-" + std::to_string(getpid());
        pid_ = fork();
        // In the child: its output is silenced, and the caller's session variables are cleared so
        // the child sees only the private runtime folder.
        if (pid_ == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("DISPLAY");
            const std::string socket = "--socket=" + socket_;
            execl("/usr/bin/weston", "weston", "--backend=headless-backend.so", "--no-config", socket.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only if execl failed. _exit skips the atexit handlers and stdio flushes the
            // child shares with the parent after fork.
            _exit(127);
        }
        const std::string path = runtime_ + "/" + socket_;
        // Polls every 100 ms for at most 300 rounds, about 30 s, until the socket file exists.
        for (int waited = 0; waited < 300; ++waited) {
            if (access(path.c_str(), F_OK) == 0)
                return true;
            // If weston has already exited, it is reaped here and the wait stops at once instead
            // of running out the 30 s.
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // After an early exit pid_ is already -1, so this kills nothing; after a timeout it kills
        // the still-running weston.
        Kill();
        why = "weston's headless backend did not start";
        return false;
    }
    void Kill()
    {
        // Guarded by pid_, so repeated calls and the destructor after an explicit Kill do nothing.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    // A test that fails or skips after Start still takes its compositor down.
    ~PrivateCompositor() { Kill(); }
    const std::string& Runtime() const { return runtime_; }
    const std::string& Socket() const { return socket_; }

private:
    pid_t pid_ = -1;
    std::string runtime_;
    std::string socket_;
};

// How the session ends: two signals sent to the program, and two ways its display server vanishes
// under it.
enum class Ending { Terminate, HangUp, DisplayLost, CompositorLost };

struct EndingCase {
    Ending ending;
    bool asking; // stopped, "ここまでを保存しますか?" open when the session ends
    // Human-readable text used both in the fault report and when gtest prints the case.
    const char* fault;
    // Suffix of the test's name, so it must stay a valid gtest identifier.
    const char* name;
};

// Without this overload, gtest would print the parameter as raw bytes in its output.
void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.fault; }

class SessionEndFault : public ::testing::TestWithParam<EndingCase> {};

// Starts the helper recording into the takes folder, ends the session in the chosen way, then
// checks four things. Exactly one WAV must be saved there, holding at least the frames its header
// announced before the end, with an unbroken counter. The cache take must be gone, and the config
// folder must stay empty.
TEST_P(SessionEndFault, TheTakeSoFarIsSavedIntoTheFormsFolder)
{
    const EndingCase& c = GetParam();
    ScratchFolder scratch;
    const auto config = scratch.Path() / "config", cache = scratch.Path() / "cache",
               takes = scratch.Path() / "takes";
    // All three folders exist beforehand; is_empty on config would throw if the folder were
    // missing.
    for (const auto& folder : { config, cache, takes })
        std::filesystem::create_directories(folder);
    std::map<std::string, std::string> env{ { "XDG_CONFIG_HOME", config.string() },
                                            { "XDG_CACHE_HOME", cache.string() } };
    // Both display servers are declared for every case, but only the one that the case kills is
    // started; their destructors clean up either way.
    test::PrivateXServer x;
    PrivateCompositor compositor;
    // The compositor case points Qt at the private Wayland socket, and the X case at the private X
    // display, each clearing the other's variable.
    if (c.ending == Ending::CompositorLost) {
        std::string why;
        if (!compositor.Start(scratch.Path() / "runtime", why)) {
            RecordSkipped(c.fault, why);
            GTEST_SKIP() << why;
        }
        env["QT_QPA_PLATFORM"] = "wayland";
        env["XDG_RUNTIME_DIR"] = compositor.Runtime();
        env["WAYLAND_DISPLAY"] = compositor.Socket();
        env["DISPLAY"] = "";
    }
    if (c.ending == Ending::DisplayLost) {
        std::string why;
        if (!x.Start(why)) {
            RecordSkipped(c.fault, why);
            GTEST_SKIP() << why;
        }
        env["QT_QPA_PLATFORM"] = "xcb";
        env["DISPLAY"] = x.Display();
        env["WAYLAND_DISPLAY"] = "";
    }
    HelperProcess program;
    std::string why;
    // The "ask" argument makes the helper stop and show its question before the session ends, so
    // the end meets the open question.
    const bool asking = c.asking;
    std::vector<std::string> args{ "record-until-session-ends", takes.string() };
    if (asking)
        args.push_back("ask");
    ASSERT_TRUE(program.Start(args, env, why)) << why;
    // The helper announces "take <path>"; substr(5) drops the five characters of "take ".
    const auto said = program.ReadLine(std::chrono::seconds(30));
    ASSERT_TRUE(said && said->rfind("take ", 0) == 0) << "the program never reported its take";
    const std::filesystem::path take = said->substr(5);
    // In asking cases the session must not end until the helper reports that the question is open.
    if (asking) {
        const auto asked = program.ReadLine(std::chrono::seconds(30));
        ASSERT_TRUE(asked && *asked == "asked") << "the question about saving never came";
    }
    // Gives the take half a second of audio, so the header read next announces a nonzero count.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Stopped while asking: the header then covers the whole take.
    const std::uint64_t before = AnnouncedFrames(take);
    // Timed from just before the signal or kill, so endedMs covers the delivery and the whole
    // shutdown.
    const auto ending = std::chrono::steady_clock::now();
    switch (c.ending) {
    case Ending::Terminate: program.Kill(SIGTERM); break;
    case Ending::HangUp: program.Kill(SIGHUP); break;
    case Ending::DisplayLost: x.Kill(); break;
    case Ending::CompositorLost: compositor.Kill(); break;
    }
    // An empty result means the program was still running after 20 s.
    const auto status = program.Wait(std::chrono::seconds(20));
    const auto endedMs
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ending).count();
    ASSERT_TRUE(status) << "the program did not end";

    const auto saved = WavFilesIn(takes);
    // Read only when exactly one WAV exists, so a stray second file fails the test instead of
    // being guessed between.
    const auto wav = saved.size() == 1 ? test::ReadWav(saved[0].string()) : std::nullopt;
    const std::uint64_t frames = wav ? static_cast<std::uint64_t>(wav->frames) : 0;
    // A negative result is taken to mean no break in the sample counter from frame 0 on.
    const bool unbroken = wav && test::FirstCounterBreak(*wav, 0) < 0;
    // Only the length of the file name is checked, not its pattern.
    const bool nameOk = saved.size() == 1 && saved[0].filename().string().size() == 19;
    // Computed before the assertions, so the fault report gets a verdict even when an ASSERT below
    // stops the test.
    const bool passed = wav && unbroken && nameOk && frames >= before && !std::filesystem::exists(take)
        && std::filesystem::is_empty(config);
    std::string did = wav ? "saved " + saved[0].filename().string() + " (" + std::to_string(frames)
                                + " frames, counter " + (unbroken ? "unbroken" : "broken") + ") into the form's folder"
                          : "saved nothing";
    did += std::string(", ended in ") + std::to_string(endedMs) + " ms";
    if (WIFSIGNALED(*status))
        did += " by the signal";
    else
        did += " with exit code " + std::to_string(WEXITSTATUS(*status));
    did += std::filesystem::is_empty(config) ? ", no settings written" : ", settings WRITTEN";
    // The loss column is the shortfall against the pre-end header: 4000 frames announced and 3800
    // saved reports 200 frames. Nothing saved reports the whole take as lost.
    RecordFault(c.fault, did,
                wav ? FramesAndBytes(frames >= before ? 0 : before - frames, kBytesPerFrame) + " of the "
                          + std::to_string(before) + " frames captured before the end"
                    : "the whole take (" + std::to_string(before) + " frames)",
                passed);
    ASSERT_EQ(saved.size(), 1u) << "one take saved into the form's folder";
    ASSERT_TRUE(wav);
    EXPECT_TRUE(nameOk) << saved[0];
    EXPECT_GE(frames, before);
    EXPECT_TRUE(unbroken);
    EXPECT_FALSE(std::filesystem::exists(take)) << "saved, so closed";
    EXPECT_TRUE(std::filesystem::is_empty(config)) << "no settings are written";
    // Only the two signal cases require the process to die by the signal; a lost display may end
    // it with an exit code.
    if (c.ending != Ending::DisplayLost && c.ending != Ending::CompositorLost) {
        EXPECT_TRUE(WIFSIGNALED(*status));
    }
}

// Six cases; the lambda turns each case's name field into the test name's suffix.
INSTANTIATE_TEST_SUITE_P(
    Endings, SessionEndFault,
    ::testing::Values(
        EndingCase{ Ending::Terminate, false, "SIGTERM mid-take (shutdown)", "Terminate" },
        EndingCase{ Ending::HangUp, false, "SIGHUP mid-take (terminal closed, logout)", "HangUp" },
        EndingCase{ Ending::DisplayLost, false, "display lost mid-take (X server killed)", "DisplayLost" },
        EndingCase{ Ending::Terminate, true, "SIGTERM while \"ここまでを保存しますか?\" waits for an answer",
                    "TerminateWhileAsking" },
        EndingCase{ Ending::CompositorLost, false,
                    "Wayland compositor lost mid-take (weston killed, native Wayland client)", "CompositorLost" },
        EndingCase{ Ending::CompositorLost, true,
                    "Wayland compositor lost while \"ここまでを保存しますか?\" waits for an answer",
                    "CompositorLostWhileAsking" }),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// The product's own binary as a person runs it on a Wayland desktop: a
// native client of a real compositor, recording from the sound server,
// armed through its window (by way of the accessibility bus, as a screen
// reader works it); then the session ends as a logout ends it, with the
// compositor.
TEST(WaylandLogoutFault, TheRealProgramSavesTheTakeWhenTheCompositorGoes)
{
    // Unlike the parameterized test, this runs the shipped binary with its own settings, a real
    // sound server and a real window, driven only through the accessibility bus.
    const char* fault = "Wayland compositor lost mid-take (the real binary, recording from the sound server)";
    ScratchFolder scratch;
    const auto config = scratch.Path() / "config", cache = scratch.Path() / "cache", takes = scratch.Path() / "takes";
    for (const auto& folder : { config, cache, takes })
        std::filesystem::create_directories(folder);
    std::string why;
    // Any missing tool skips the test, and the first one missing is named.
    for (const char* tool : { "/usr/bin/python3", "/usr/bin/dbus-daemon", "/usr/libexec/at-spi-bus-launcher" })
        if (access(tool, X_OK) != 0) {
            why = std::string(tool) + " is not installed (Debian packages python3-dbus, dbus-daemon, at-spi2-core)";
            RecordSkipped(fault, why);
            GTEST_SKIP() << why;
        }
    test::PrivateSoundServer sound(scratch.Path() / "sound");
    PrivateCompositor compositor;
    // Short-circuits: the compositor is not started when the sound server fails, so `why` holds
    // the first failure.
    if (!sound.Start(why) || !compositor.Start(scratch.Path() / "runtime", why)) {
        RecordSkipped(fault, why);
        GTEST_SKIP() << why;
    }
    // A session bus that starts the accessibility bus when asked, as a
    // desktop's does.
    HelperProcess session;
    const std::string busAddress = "unix:path=" + (scratch.Path() / "session-bus").string();
    // --print-address makes dbus-daemon write its address once it listens, so reading that line
    // waits until the bus is usable.
    ASSERT_TRUE(session.StartProgram("/usr/bin/dbus-daemon",
                                     { "--session", "--nofork", "--print-address", "--address=" + busAddress },
                                     { { "XDG_RUNTIME_DIR", compositor.Runtime() } }, why))
        << why;
    ASSERT_TRUE(session.ReadLine(std::chrono::seconds(30))) << "the session bus did not start";
    // The settings give the takes folder and 8000 Hz at 16 bits, which the format check at the end
    // expects back.
    std::ofstream(config / "nivora.INI", std::ios::binary)
        << "[Pelnaro_Section]\r\npass=" << takes.string() << "\r\nsprate=8000\r\nbitrate=16\r\n";
    std::map<std::string, std::string> env = sound.Env();
    env["PULSE_SERVER"] = sound.Address();
    env["XDG_RUNTIME_DIR"] = compositor.Runtime();
    env["WAYLAND_DISPLAY"] = compositor.Socket();
    env["QT_QPA_PLATFORM"] = "wayland";
    env["DISPLAY"] = "";
    env["XDG_CONFIG_HOME"] = config.string();
    env["XDG_CACHE_HOME"] = cache.string();
    env["DBUS_SESSION_BUS_ADDRESS"] = busAddress;
    // Forces Qt's AT-SPI bridge on, so the window is exposed on the accessibility bus without a
    // screen reader running.
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    HelperProcess nivora;
    ASSERT_TRUE(nivora.StartProgram(NIVORA_EXECUTABLE, {}, env, why)) << why;

    const std::string press = NIVORA_SOURCE_DIR "/tests/support/press-button.py";
    const std::map<std::string, std::string> pressEnv{ { "DBUS_SESSION_BUS_ADDRESS", busAddress },
                                                       { "XDG_RUNTIME_DIR", compositor.Runtime() } };
    HelperProcess waiting;
    // In "wait" mode the script answers "ready" once it finds the window; 70 s allows for a slow
    // first start.
    ASSERT_TRUE(waiting.StartProgram(press, { "wait" }, pressEnv, why)) << why;
    const auto ready = waiting.ReadLine(std::chrono::seconds(70));
    ASSERT_TRUE(ready && *ready == "ready") << "the window never showed on the accessibility bus";
    // Armed to start a few seconds from now and end an hour later.
    const std::time_t now = std::time(nullptr);
    std::tm start{}, end{};
    // Six seconds leave room to fill the fields and press before the start second. For example,
    // 10:59:58 arms 11:00:04 to 11:59:58.
    const std::time_t startAt = now + 6, endAt = now + 3600;
    // localtime_r fills the fields in local wall-clock time, which the window's hour, minute and
    // second fields are given.
    localtime_r(&startAt, &start);
    localtime_r(&endAt, &end);
    HelperProcess arming;
    // The first argument names the button to press; the rest set the window's start and end fields
    // to the times worked out above.
    ASSERT_TRUE(arming.StartProgram(press,
                                    { "予約", "開始時刻 時=" + std::to_string(start.tm_hour),
                                      "開始時刻 分=" + std::to_string(start.tm_min),
                                      "開始時刻 秒=" + std::to_string(start.tm_sec),
                                      "終了時刻 時=" + std::to_string(end.tm_hour),
                                      "終了時刻 分=" + std::to_string(end.tm_min),
                                      "終了時刻 秒=" + std::to_string(end.tm_sec) },
                                    pressEnv, why))
        << why;
    const auto pressed = arming.ReadLine(std::chrono::seconds(70));
    ASSERT_TRUE(pressed && *pressed == "pressed") << "予約 could not be pressed";
    // If the press landed after the start second, the armed start would already be past, so the
    // test stops rather than wait on it.
    ASSERT_LT(std::time(nullptr), startAt) << "armed after the start second";

    // Records until its take's header covers 1.5 s.
    std::filesystem::path take;
    std::uint64_t before = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // 12000 frames at the configured 8000 Hz is the 1.5 s; polling gives up after 60 s.
    while (before < 12000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::error_code notYet; // the cache folder is made at the start second
        // Each pass re-reads the header of a file named take-*, so `before` tracks the growing
        // take; with several such files, the last one listed wins.
        for (const auto& entry : std::filesystem::directory_iterator(cache / "nivora", notYet))
            if (entry.path().filename().string().rfind("take-", 0) == 0) {
                take = entry.path();
                before = AnnouncedFrames(take);
            }
    }
    ASSERT_GE(before, 12000u) << "the program never recorded 1.5 s";
    // Only the compositor is killed, as a logout does; the sound server and buses stay up.
    compositor.Kill();
    const auto status = nivora.Wait(std::chrono::seconds(30));
    ASSERT_TRUE(status) << "the program did not end";
    const auto saved = WavFilesIn(takes);
    const auto wav = saved.size() == 1 ? test::ReadWav(saved[0].string()) : std::nullopt;
    const std::uint64_t frames = wav ? static_cast<std::uint64_t>(wav->frames) : 0;
    const bool passed = wav && frames >= before && !std::filesystem::exists(take);
    RecordFault(fault,
                wav ? "saved " + saved[0].filename().string() + " (" + std::to_string(frames)
                        + " frames) into the form's folder, exit code "
                        + std::to_string(WIFEXITED(*status) ? WEXITSTATUS(*status) : -1)
                    : "saved nothing",
                wav ? FramesAndBytes(frames >= before ? 0 : before - frames, kBytesPerFrame) + " of the "
                        + std::to_string(before) + " frames recorded before the end"
                    : "the whole take (" + std::to_string(before) + " frames, left in the cache)",
                passed);
    ASSERT_EQ(saved.size(), 1u) << "one take saved into the form's folder";
    ASSERT_TRUE(wav);
    // Bits, channels and rate must match the settings file written above.
    EXPECT_EQ(wav->format, (audio::AudioFormat{ 16, 1, 8000 }));
    EXPECT_GE(frames, before);
    EXPECT_FALSE(std::filesystem::exists(take)) << "saved, so closed";
}

// The compositor goes while the form's folder is on a disk that hangs: the
// save of the session end never returns, yet the process ends, and says on
// stderr where the take stays, which is still there for the next start.
TEST(SessionEndFaultHungSave, TheProcessEndsAndSaysWhereTheTakeStays)
{
    const char* fault = "Wayland compositor lost while the form's folder hangs (a stalled disk)";
    ScratchFolder scratch;
    const auto config = scratch.Path() / "config", cache = scratch.Path() / "cache";
    for (const auto& folder : { config, cache })
        std::filesystem::create_directories(folder);
    std::string why;
    PrivateCompositor compositor;
    HelperProcess program; // stdout and stderr alike; killed once the disk answers again
    test::SlowFileSystem disk;
    // The compositor is started first; a failed mount still skips the test with its own reason.
    if (!compositor.Start(scratch.Path() / "runtime", why) || !disk.Mount(1e9, why)) {
        RecordSkipped(fault, why);
        GTEST_SKIP() << why;
    }
    const std::map<std::string, std::string> env{ { "XDG_CONFIG_HOME", config.string() },
                                                  { "XDG_CACHE_HOME", cache.string() },
                                                  { "QT_QPA_PLATFORM", "wayland" },
                                                  { "XDG_RUNTIME_DIR", compositor.Runtime() },
                                                  { "WAYLAND_DISPLAY", compositor.Socket() },
                                                  { "DISPLAY", "" } };
    // The form's folder is on the slow disk, so the save made at the session end goes there.
    ASSERT_TRUE(program.StartProgram(NIVORA_FAULT_HELPER, { "record-until-session-ends", disk.Path().string() }, env,
                                     why))
        << why;
    std::filesystem::path take;
    // stdout and stderr arrive mixed, so lines are read until one begins with "take ".
    while (take.empty()) {
        const auto said = program.ReadLine(std::chrono::seconds(30));
        ASSERT_TRUE(said) << "the program never reported its take";
        if (said->rfind("take ", 0) == 0)
            take = said->substr(5);
    }
    // Stalled before the compositor goes, so the session-end save blocks instead of finishing.
    disk.Stall();
    compositor.Kill();
    // Whatever it says until it ends.
    std::string said;
    // Collects output until ReadLine returns nothing: the stream ended, or 60 s passed with no
    // line.
    while (const auto line = program.ReadLine(std::chrono::seconds(60)))
        said += *line + "\n";
    // The output has stopped by now, so only a short wait is allowed for the exit.
    const auto status = program.Wait(std::chrono::seconds(5));
    // The space after the path keeps a longer path with the same prefix from counting as a match.
    const bool named = said.find("stays in " + take.string() + " ") != std::string::npos;
    RecordFault(fault,
                std::string(status ? "ended" : "did NOT end") + (named ? ", naming the take's place on stderr" : ", naming no place"),
                std::filesystem::exists(take) ? "nothing: the take stays in the cache" : "the take", status && named);
    ASSERT_TRUE(status) << "the process never ended";
    EXPECT_TRUE(named) << said;
    EXPECT_TRUE(std::filesystem::exists(take)) << "the take is gone";
}

TEST(SessionEndFaultUnsaved, ATakeThatCannotBeSavedStaysInTheCacheWithAHeaderThatCoversIt)
{
    // The form's folder is a path that is never created, so the save at SIGTERM must fail.
    const char* fault = "SIGTERM mid-take, the form's folder missing";
    ScratchFolder scratch;
    const auto config = scratch.Path() / "config", cache = scratch.Path() / "cache";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(cache);
    HelperProcess program;
    std::string why;
    ASSERT_TRUE(program.Start({ "record-until-session-ends", (scratch.Path() / "gone").string() },
                              { { "XDG_CONFIG_HOME", config.string() }, { "XDG_CACHE_HOME", cache.string() } }, why))
        << why;
    const auto said = program.ReadLine(std::chrono::seconds(30));
    ASSERT_TRUE(said && said->rfind("take ", 0) == 0) << "the program never reported its take";
    const std::filesystem::path take = said->substr(5);
    // 300 ms of recording, so the header announces frames before the signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::uint64_t before = AnnouncedFrames(take);
    program.Kill(SIGTERM);
    ASSERT_TRUE(program.Wait(std::chrono::seconds(20)));
    const bool kept = std::filesystem::exists(take);
    // A take that was removed reads as zero sizes and fails the checks below.
    const WavSizes sizes = kept ? ReadWavSizes(take) : WavSizes{};
    const std::uint64_t announced = sizes.dataBytes / kBytesPerFrame;
    // Frames after the data offset: 9644 bytes in the file with data at 44 gives 4800 frames,
    // which must equal what the header announces.
    const std::uint64_t onDisk = kept ? (sizes.fileBytes - sizes.dataOffset) / kBytesPerFrame : 0;
    const bool passed = kept && sizes.riff && announced == onDisk && announced >= before;
    RecordFault(fault,
                kept ? "left the take in the cache folder: header " + std::to_string(announced) + " frames, on disk "
                        + std::to_string(onDisk) + " frames"
                     : "REMOVED the take",
                kept ? FramesAndBytes(announced >= before ? 0 : before - announced, kBytesPerFrame)
                     : "the whole take (" + std::to_string(before) + " frames)",
                passed);
    ASSERT_TRUE(kept) << take << " was dropped";
    EXPECT_TRUE(sizes.riff);
    EXPECT_EQ(announced, onDisk) << "the header covers exactly the data";
    EXPECT_GE(announced, before);
}

// The helper answers "end-branch <ms>" when its end branch ran while the box was open; anything
// else counts as not run.
TEST(StartBranchBoxFault, TheEndBranchRunsInsideTheBoxLeftOpenAcrossTheEndSecond)
{
    const char* fault = "a start-branch box (\"作成の失敗\") open across the end second";
    ScratchFolder scratch;
    HelperProcess program;
    std::string why;
    ASSERT_TRUE(program.Start({ "box-across-end" }, { { "XDG_CONFIG_HOME", scratch.Path().string() },
                                                      { "XDG_CACHE_HOME", scratch.Path().string() } },
                              why))
        << why;
    const auto said = program.ReadLine(std::chrono::seconds(30));
    ASSERT_TRUE(said) << "the helper said nothing";
    const bool ran = said->rfind("end-branch ", 0) == 0;
    RecordFault(fault,
                ran ? "the end branch ran inside the box, " + said->substr(11) + " ms into the end second"
                    : "the end branch did NOT run while the box was open",
                ran ? "nothing (no device could be opened)" : "the take's end: it records on for a day", ran);
    EXPECT_TRUE(ran) << *said;
}

TEST(HugeSettingsFault, AGigabyteSettingsFileShowsItsHeadQuicklyInBoundedMemory)
{
    const char* fault = "a 1 GB settings file";
    ScratchFolder scratch;
    const auto config = scratch.Path() / "config";
    std::filesystem::create_directories(config);
    const auto settings = config / "nivora-test.INI";
    // Runs the helper's dialog once and parses "shown <ms> rss-kb <kb> folder <text>". The field
    // widths leave room for the terminators of the 32- and 512-byte buffers. The comma expression
    // copies the strings out only when all three fields were parsed.
    auto show = [&](std::string& shownMs, long& rssKb, std::string& folder) {
        HelperProcess program;
        std::string why;
        if (!program.Start({ "show-dialog" }, { { "XDG_CONFIG_HOME", config.string() } }, why))
            return false;
        const auto said = program.ReadLine(std::chrono::seconds(60));
        char ms[32] = {}, text[512] = {};
        return said && std::sscanf(said->c_str(), "shown %31s rss-kb %ld folder %511s", ms, &rssKb, text) == 3
            && ((shownMs = ms), (folder = text), true);
    };
    {
        // The same small settings file serves twice: read as it is for a baseline, then stretched
        // to a gigabyte.
        std::FILE* file = std::fopen(settings.c_str(), "wb");
        ASSERT_TRUE(file);
        std::fputs("[Pelnaro_Section]\r\npass=/music\r\n", file);
        std::fclose(file);
    }
    std::string smallMs, hugeMs, smallFolder, hugeFolder;
    long smallRss = 0, hugeRss = 0;
    // Baseline memory and timing with the small file, so the check compares only the extra cost of
    // the size.
    ASSERT_TRUE(show(smallMs, smallRss, smallFolder));
    // Sparse: a gigabyte long, of which only the head is written.
    ASSERT_EQ(truncate(settings.c_str(), off_t{ 1 } << 30), 0);
    ASSERT_TRUE(show(hugeMs, hugeRss, hugeFolder));
    // Peak resident size is reported in KiB, so the 64 * 1024 bound below allows 64 MiB more than
    // the small file.
    const long extraKb = hugeRss - smallRss;
    const bool passed = hugeFolder == "/music" && extraKb <= 64 * 1024;
    RecordFault(fault,
                "dialog shown after " + hugeMs + " ms (" + smallMs + " ms with a small file), peak memory "
                    + std::to_string(hugeRss / 1024) + " MB (" + std::to_string(extraKb / 1024)
                    + " MB more than with a small file), folder box \"" + hugeFolder + "\"",
                "nothing: the first 1 MiB is read; the file is not rewritten", passed);
    EXPECT_EQ(hugeFolder, "/music");
    EXPECT_LE(extraKb, 64 * 1024);
    // An unchanged gigabyte length shows that the settings were not rewritten while the dialog was
    // shown.
    EXPECT_EQ(std::filesystem::file_size(settings), std::uintmax_t{ 1 } << 30);
}

} // namespace
} // namespace nivora::faults
