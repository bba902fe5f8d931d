// The product's own path: the default input through PortAudio. One test needs
// a sound server playing a tone (scripts/pulse-server.sh starts a private one
// whose null sink's monitor is the default source) and reports itself skipped,
// with the reason, when there is none.
#include "tests/support/WavCheck.h"
#include "tests/platform/mci/MciFixture.h"
#include "tests/support/PrivateSoundServer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using nivora::test::MciTest;

// Why no sound server can be used here, or empty when one can.
std::string WhyNoSoundServer()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return "no sound server: XDG_RUNTIME_DIR is not set (start one with "
               "eval \"$(scripts/pulse-server.sh start)\")";
    struct stat info{};
    if (stat((std::string(runtime) + "/pulse/native").c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return std::string("no PulseAudio server listens in ") + runtime
            + " (start one with eval \"$(scripts/pulse-server.sh start)\")";
    if (system("command -v pacat >/dev/null 2>&1") != 0)
        return "pacat is not installed (Debian package pulseaudio-utils)";
    return {};
}

// Writes a raw s16le stereo 48 kHz 1 kHz tone at half scale.
void WriteTone(const std::string& path, int seconds)
{
    std::vector<std::int16_t> samples;
    for (int i = 0; i < seconds * 48000; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(16383 * std::sin(2 * M_PI * 1000 * i / 48000.0)));
        samples.push_back(v);
        samples.push_back(v);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

// Plays a raw tone into the null sink with a short buffer, so the sink (and
// its monitor) keeps moving in small steps as a sound card would.
class TonePlayer {
public:
    explicit TonePlayer(const std::string& rawFile)
    {
        std::vector<std::string> args = {"pacat", "--playback", "--latency-msec=100", "--rate=48000",
                                         "--channels=2", "--format=s16le", rawFile};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "pacat", nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
    }
    ~TonePlayer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

class RealCapture : public MciTest {
protected:
    void SetUp() override
    {
        MciTest::SetUp();
        nivora::audio::UseDefaultInput();
    }
};

TEST_F(RealCapture, RecordsTheToneTheSoundServerHears)
{
    if (const std::string why = WhyNoSoundServer(); !why.empty())
        GTEST_SKIP() << why;
    const std::string raw = (Folder() / "tone.raw").string();
    WriteTone(raw, 12);
    TonePlayer player(raw);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the player connects
    ASSERT_TRUE(player.Running()) << "pacat could not play into the sound server";
    // A null sink's monitor that nobody recorded from for a while can take
    // up to a second to deliver to a new recorder; the device then begins
    // the take with that much silence, which is right but would hide the
    // tone. A first short recording wakes the monitor.
    ASSERT_EQ(Send("open new type waveaudio alias Warm"), 0u);
    ASSERT_EQ(Send("record Warm"), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(Send("close Warm"), 0u);

    using Clock = std::chrono::steady_clock;
    ASSERT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
    ASSERT_EQ(Send("set WaveFile bitspersample 16 channels 2 samplespersec 48000"), 0u);
    ASSERT_EQ(Send("record WaveFile"), 0u);
    const auto recording = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto stopping = Clock::now();
    ASSERT_EQ(Send("stop WaveFile"), 0u);
    const std::string path = (Folder() / "25_1211_1830_00.wav").string();
    ASSERT_EQ(Send("save WaveFile " + path), 0u);
    ASSERT_EQ(Send("close WaveFile"), 0u);

    const auto wav = nivora::test::ReadWav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->format, (nivora::audio::AudioFormat{16, 2, 48000}));
    const double seconds = double(wav->frames) / 48000;
    const double interval = std::chrono::duration<double>(stopping - recording).count();
    EXPECT_NEAR(seconds, interval, 0.1);
    // The tone fills the take, not only a part of it. On a loaded machine the
    // player itself may stumble for a moment, so a few windows may miss it.
    constexpr std::int64_t kWindow = 480;
    std::vector<double> frequencies;
    std::int64_t windows = 0;
    for (std::int64_t at = 0; at + kWindow <= wav->frames; at += kWindow, ++windows) {
        const double frequency = nivora::test::ToneFrequency(*wav, 0, at, at + kWindow);
        if (nivora::test::Level(*wav, 0, at, at + kWindow) > 0.2 && std::abs(frequency - 1000) < 100)
            frequencies.push_back(frequency);
    }
    ASSERT_GT(windows, 0);
    EXPECT_GE(double(frequencies.size()) / double(windows), 0.9) << "windows holding the tone";
    ASSERT_FALSE(frequencies.empty());
    std::nth_element(frequencies.begin(), frequencies.begin() + frequencies.size() / 2, frequencies.end());
    EXPECT_NEAR(frequencies[frequencies.size() / 2], 1000.0, 25.0);
    EXPECT_NEAR(nivora::test::ToneFrequency(*wav, 1, 0, wav->frames), 1000.0, 10.0);
}

// Points this process's sound clients at another server while it lives.
class ServerAddress {
public:
    explicit ServerAddress(const std::string& address)
    {
        if (const char* old = std::getenv("PULSE_SERVER"))
            saved_ = old;
        setenv("PULSE_SERVER", address.c_str(), 1);
    }
    ~ServerAddress()
    {
        if (saved_)
            setenv("PULSE_SERVER", saved_->c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(RealCapture, TheServerGoingAwayEndsCaptureAndKeepsTheTake)
{
    nivora::test::PrivateSoundServer server(Folder() / "pulse");
    if (std::string why; !server.Start(why))
        GTEST_SKIP() << why;
    ServerAddress address(server.Address());
    ASSERT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
    ASSERT_EQ(Send("set WaveFile bitspersample 16 channels 1 samplespersec 48000"), 0u);
    using Clock = std::chrono::steady_clock;
    ASSERT_EQ(Send("record WaveFile"), 0u);
    const auto recording = Clock::now();
    // A fresh null sink's monitor delivers its first frames only after well
    // over a second; by three seconds audio flows.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_TRUE(server.Kill()) << "the sound server has no process to kill";
    const double heard = std::chrono::duration<double>(Clock::now() - recording).count();
    ASSERT_TRUE(WaitForCaptureEnd("WaveFile")) << "capture goes on without its server";

    const auto stopping = Clock::now();
    EXPECT_EQ(Send("stop WaveFile"), 0u);
    EXPECT_LT(Clock::now() - stopping, std::chrono::seconds(2));
    const std::string path = (Folder() / "gone.wav").string();
    ASSERT_EQ(Send("save WaveFile " + path), 0u);
    EXPECT_EQ(Send("close WaveFile"), 0u);
    const auto wav = nivora::test::ReadWav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->format, (nivora::audio::AudioFormat{16, 1, 48000}));
    // Up to the last frames the server sent, which left it at most a
    // latency or so before it was killed.
    EXPECT_GT(double(wav->frames) / 48000, heard - 0.5) << "the take keeps what came before the server went";
    EXPECT_LE(double(wav->frames) / 48000, heard + 0.1);
}

// Redirects this process's stderr into a file for as long as it lives.
class StderrCapture {
public:
    explicit StderrCapture(const std::string& path)
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrCapture()
    {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

TEST_F(RealCapture, TheAudioLibrariesSayNothingOnStderr)
{
    const std::string log = (Folder() / "stderr.txt").string();
    MCIERROR opened;
    {
        StderrCapture capture(log);
        opened = Send("open new type waveaudio alias TestFile");
        // Probing formats the input refuses is where the libraries complain most.
        for (const char* format : {"bitspersample 16 channels 2 samplespersec 44100",
                                   "bitspersample 8 channels 1 samplespersec 11025",
                                   "bitspersample 8 channels 2 samplespersec 7",
                                   "bitspersample 16 channels 1 samplespersec 1000000"})
            Send(std::string("set TestFile ") + format);
        Send("close TestFile");
        Send("open new type waveaudio alias WaveFile");
        Send("set WaveFile bitspersample 8 channels 1 samplespersec 11025");
        Send("record WaveFile");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Send("stop WaveFile");
        Send("close WaveFile");
    }
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "") << "(open gave " << MciErrorName(opened) << ")";
}

} // namespace
