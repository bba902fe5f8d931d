// The product's own path: the sound server's default source through libpulse,
// and PortAudio where no server answers. The tests need a sound server
// (scripts/pulse-server.sh starts a private one whose null sink's monitor is
// the default source) and report themselves skipped, with the reason, when
// there is none; those that kill a server start one of their own.
#include "platform/audio/CaptureInput.h"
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
#include <sstream>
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

// Writes raw s16le stereo 48 kHz: a 1 kHz tone at half scale, or a frame
// counter (each sample the frame's index modulo 2^16).
enum class Raw { Tone, Counter };
void WriteRaw(const std::string& path, int seconds, Raw kind)
{
    std::vector<std::int16_t> samples;
    for (int i = 0; i < seconds * 48000; ++i) {
        const auto v = kind == Raw::Tone
            ? static_cast<std::int16_t>(std::lround(16383 * std::sin(2 * M_PI * 1000 * i / 48000.0)))
            : static_cast<std::int16_t>(static_cast<std::uint16_t>(i & 0xFFFF));
        samples.push_back(v);
        samples.push_back(v);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

void WriteTone(const std::string& path, int seconds)
{
    WriteRaw(path, seconds, Raw::Tone);
}

// Plays a raw file into the null sink with a short buffer, so the sink (and
// its monitor) keeps moving in small steps as a sound card would.
class TonePlayer {
public:
    explicit TonePlayer(const std::string& rawFile, int latencyMs = 100)
    {
        std::vector<std::string> args = {"pacat", "--playback", "--latency-msec=" + std::to_string(latencyMs),
                                         "--rate=48000", "--channels=2", "--format=s16le", rawFile};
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

// Share of 10 ms windows in [from, to) that hold the 1 kHz tone.
double ToneShare(const nivora::test::WavContents& wav, std::int64_t from, std::int64_t to)
{
    constexpr std::int64_t kWindow = 480;
    std::int64_t windows = 0, tone = 0;
    for (std::int64_t at = from; at + kWindow <= to; at += kWindow, ++windows) {
        if (nivora::test::Level(wav, 0, at, at + kWindow) > 0.2
            && std::abs(nivora::test::ToneFrequency(wav, 0, at, at + kWindow) - 1000) < 100)
            ++tone;
    }
    return windows ? double(tone) / double(windows) : 0;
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

class RealCapture : public MciTest {
protected:
    void SetUp() override
    {
        MciTest::SetUp();
        nivora::audio::UseDefaultInput();
    }
};

TEST_F(RealCapture, TheSoundServerIsTheInputWhenOneAnswers)
{
    if (const std::string why = WhyNoSoundServer(); !why.empty())
        GTEST_SKIP() << why;
    std::string why;
    const auto input = nivora::audio::OpenCaptureInput(why);
    ASSERT_TRUE(input) << why;
    EXPECT_STREQ(input->Kind(), "sound server");
}

TEST_F(RealCapture, WithoutASoundServerPortAudioIsTheInput)
{
    ServerAddress nowhere("unix:" + (Folder() / "no-server").string());
    std::string why;
    const auto input = nivora::audio::OpenCaptureInput(why);
    // PortAudio may find no input either on a machine without sound hardware.
    if (!input) {
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(Send("open new type waveaudio alias WaveFile"), kMciErrNoInputDevice);
        return;
    }
    EXPECT_STREQ(input->Kind(), "PortAudio");
}

struct InputCase {
    const char* name;
    void (*choose)();
    const char* kind;
};

class RealCaptureThrough : public RealCapture, public ::testing::WithParamInterface<InputCase> {};

// Both inputs, each through the private server: the sound server natively,
// PortAudio through ALSA's plugin for that server.
TEST_P(RealCaptureThrough, RecordsTheToneTheSoundServerHears)
{
    if (const std::string why = WhyNoSoundServer(); !why.empty())
        GTEST_SKIP() << why;
    GetParam().choose();
    {
        std::string why;
        const auto input = nivora::audio::OpenCaptureInput(why);
        if (!input)
            GTEST_SKIP() << GetParam().name << " has no input here: " << why;
        ASSERT_STREQ(input->Kind(), GetParam().kind);
    }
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
    EXPECT_GE(ToneShare(*wav, 0, wav->frames), 0.9) << "windows holding the tone";
    EXPECT_NEAR(nivora::test::ToneFrequency(*wav, 0, 0, wav->frames), 1000.0, 10.0);
    EXPECT_NEAR(nivora::test::ToneFrequency(*wav, 1, 0, wav->frames), 1000.0, 10.0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, RealCaptureThrough,
                         ::testing::Values(InputCase{"the sound server", nivora::audio::UseDefaultInput, "sound server"},
                                           InputCase{"PortAudio", nivora::audio::UsePortAudioInput, "PortAudio"}),
                         [](const auto& info) { return std::string(info.param.kind == std::string("PortAudio") ? "PortAudio" : "SoundServer"); });

// What a frame counter played into the sink tells about a take.
struct CounterRun {
    std::int64_t leading = 0;  // frames of silence before the counter shows
    std::int64_t skipped = 0;  // counter frames missing where the counter ran on
    std::int64_t repeated = 0; // places where it went back
};

CounterRun ReadCounter(const nivora::test::WavContents& wav)
{
    CounterRun run;
    const auto left = [&](std::int64_t i) { return static_cast<std::uint16_t>(wav.samples[static_cast<std::size_t>(i * 2)]); };
    std::int64_t i = 0;
    while (i < wav.frames && left(i) == 0)
        ++i;
    run.leading = i;
    if (i == wav.frames)
        return run;
    std::uint16_t last = left(i);
    for (++i; i < wav.frames; ++i) {
        const std::uint16_t v = left(i);
        if (v == static_cast<std::uint16_t>(last + 1) || v == 0) {
            // Zero is the counter wrapping, or the player stumbling; the
            // counter goes on from where it was either way.
            if (v != 0 || last == 0xFFFF)
                last = v;
            continue;
        }
        if (static_cast<std::uint16_t>(v - last) > 0x8000)
            ++run.repeated;
        else
            run.skipped += static_cast<std::uint16_t>(v - last - 1);
        last = v;
    }
    return run;
}

// Every frame the server hears between record and stop is in the take, in
// order, and the take ends at the stop: nothing before it cut, at most 50 ms
// after it kept.
TEST_F(RealCapture, EveryFrameUpToTheStopAndNoMore)
{
    if (const std::string why = WhyNoSoundServer(); !why.empty())
        GTEST_SKIP() << why;
    const std::string raw = (Folder() / "counter.raw").string();
    WriteRaw(raw, 15, Raw::Counter);
    TonePlayer player(raw, 30);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(player.Running()) << "pacat could not play into the sound server";

    using Clock = std::chrono::steady_clock;
    ASSERT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
    ASSERT_EQ(Send("set WaveFile bitspersample 16 channels 2 samplespersec 48000"), 0u);
    const auto recording = Clock::now();
    ASSERT_EQ(Send("record WaveFile"), 0u);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto stopping = Clock::now();
    ASSERT_EQ(Send("stop WaveFile"), 0u);
    const std::string path = (Folder() / "counter.wav").string();
    ASSERT_EQ(Send("save WaveFile " + path), 0u);
    ASSERT_EQ(Send("close WaveFile"), 0u);

    const auto wav = nivora::test::ReadWav(path);
    ASSERT_TRUE(wav);
    const CounterRun run = ReadCounter(*wav);
    EXPECT_LT(run.leading, wav->frames / 2) << "the counter never shows";
    EXPECT_EQ(run.skipped, 0) << "frames missing from the take";
    EXPECT_EQ(run.repeated, 0) << "frames taken twice";
    const double seconds = double(wav->frames) / 48000;
    const double interval = std::chrono::duration<double>(stopping - recording).count();
    EXPECT_GT(seconds, interval - 0.05) << "audio before the stop is cut off";
    EXPECT_LT(seconds, interval + 0.05) << "audio after the stop is kept";
}

// The probe's answer is the server's: formats it can capture, and no other.
TEST_F(RealCapture, TheProbeAcceptsWhatTheServerCapturesAndNothingElse)
{
    if (const std::string why = WhyNoSoundServer(); !why.empty())
        GTEST_SKIP() << why;
    struct Case {
        const char* format;
        bool accepted;
    };
    const Case cases[] = {
        {"bitspersample 8 channels 1 samplespersec 11025", true},
        {"bitspersample 16 channels 2 samplespersec 48000", true},
        {"bitspersample 16 channels 1 samplespersec 8000", true},
        {"bitspersample 16 channels 2 samplespersec 1000000", false},
        {"bitspersample 16 channels 2 samplespersec 11025Hz", false},
        {"bitspersample 16 channels 2 samplespersec 0", false},
        {"bitspersample 16 channels 2 samplespersec -8000", false},
        {"bitspersample 24 channels 2 samplespersec 48000", false},
        {"bitspersample 16 channels 3 samplespersec 48000", false},
    };
    ASSERT_EQ(Send("open new type waveaudio alias TestFile"), 0u);
    for (const Case& c : cases)
        EXPECT_EQ(Send(std::string("set TestFile ") + c.format) == 0, c.accepted) << c.format;
    ASSERT_EQ(Send("close TestFile"), 0u);
}

// A server that goes away mid-take and comes back: the take goes on, with
// silence for the time the server was gone, and what the new server hears
// lands at its time.
TEST_F(RealCapture, AServerRestartedMidTakeTheTakeGoesOn)
{
    if (system("command -v pacat >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pacat is not installed (Debian package pulseaudio-utils)";
    nivora::test::PrivateSoundServer server(Folder() / "pulse");
    if (std::string why; !server.Start(why))
        GTEST_SKIP() << why;
    ServerAddress address(server.Address());
    ASSERT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
    ASSERT_EQ(Send("set WaveFile bitspersample 16 channels 1 samplespersec 48000"), 0u);
    using Clock = std::chrono::steady_clock;
    const auto recording = Clock::now();
    ASSERT_EQ(Send("record WaveFile"), 0u);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(server.Kill()) << "the sound server has no process to kill";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (std::string why; !server.Start(why))
        FAIL() << "the sound server does not start again: " << why;
    const auto answering = Clock::now();
    const std::string raw = (Folder() / "tone.raw").string();
    WriteTone(raw, 10);
    TonePlayer player(raw);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_FALSE(nivora::mci::MciCaptureEnded("WaveFile")) << "the take ended with its server";
    const auto stopping = Clock::now();
    EXPECT_EQ(Send("stop WaveFile"), 0u);
    const std::string path = (Folder() / "restarted.wav").string();
    ASSERT_EQ(Send("save WaveFile " + path), 0u);
    EXPECT_EQ(Send("close WaveFile"), 0u);

    const auto wav = nivora::test::ReadWav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->format, (nivora::audio::AudioFormat{16, 1, 48000}));
    const double seconds = double(wav->frames) / 48000;
    const double interval = std::chrono::duration<double>(stopping - recording).count();
    EXPECT_NEAR(seconds, interval, 0.1) << "the take's timeline does not hold across the restart";
    // Within 2 s of the server answering again the new server's sound (the
    // player starts a moment after it answers) is in the take.
    const auto frameAt = [&](Clock::time_point t) {
        return static_cast<std::int64_t>(std::chrono::duration<double>(t - recording).count() * 48000);
    };
    const std::int64_t heard = std::min<std::int64_t>(frameAt(answering + std::chrono::seconds(2)), wav->frames);
    EXPECT_GE(ToneShare(*wav, heard, wav->frames), 0.9) << "the tone played after the restart is missing";
    EXPECT_LT(ToneShare(*wav, 0, frameAt(answering)), 0.05) << "sound where there was none";
}

// What pactl says, with this process's environment (and so its server).
std::string Pactl(const std::string& arguments)
{
    std::string out;
    if (FILE* pipe = popen(("pactl " + arguments + " 2>/dev/null").c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

// The server's view of this process's one recording stream: its block of
// `pactl list source-outputs`, or empty.
std::string OurSourceOutput()
{
    const std::string all = Pactl("list source-outputs");
    for (std::size_t at = all.find("Source Output #"); at != std::string::npos;) {
        const std::size_t next = all.find("Source Output #", at + 1);
        const std::string block = all.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (block.find("application.process.id = \"" + std::to_string(getpid()) + "\"") != std::string::npos)
            return block;
        at = next;
    }
    return {};
}

// The index of a source by name, as the server numbers it.
std::string SourceIndex(const std::string& name)
{
    std::istringstream lines(Pactl("list short sources"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, sourceName;
        if (fields >> index >> sourceName && sourceName == name)
            return index;
    }
    return {};
}

// The stream shows in the desktop's sound settings as the program, and pins
// no source: one the user moves it to is what the server gives the next take.
TEST_F(RealCapture, TheServerRemembersTheSourceTheUserPicksForNivora)
{
    if (system("command -v pactl >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pactl is not installed (Debian package pulseaudio-utils)";
    nivora::test::PrivateSoundServer server(Folder() / "pulse");
    if (std::string why; !server.Start(why))
        GTEST_SKIP() << why;
    ServerAddress address(server.Address());
    ASSERT_FALSE(Pactl("load-module module-stream-restore").empty()) << "the server has no module-stream-restore";
    ASSERT_FALSE(Pactl("load-module module-null-sink sink_name=speakers").empty());
    const std::string speakers = SourceIndex("speakers.monitor");
    ASSERT_FALSE(speakers.empty());

    ASSERT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
    ASSERT_EQ(Send("set WaveFile bitspersample 16 channels 2 samplespersec 48000"), 0u);
    ASSERT_EQ(Send("record WaveFile"), 0u);
    const std::string first = OurSourceOutput();
    ASSERT_FALSE(first.empty()) << "the server shows no stream of this process";
    for (const char* property : {"application.name = \"Nivora\"", "application.icon_name = \"nivora\"",
                                 "application.id = \"nivora\"", "media.role = \"production\""})
        EXPECT_NE(first.find(property), std::string::npos) << property << " missing in\n" << first;
    EXPECT_NE(first.find("Source: " + SourceIndex("nullsink.monitor") + "\n"), std::string::npos)
        << "not on the default source:\n" << first;
    // The user picks the speakers' monitor for Nivora, as pavucontrol does.
    const std::string index = first.substr(15, first.find('\n') - 15);
    Pactl("move-source-output " + index + " speakers.monitor");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(Send("stop WaveFile"), 0u);
    ASSERT_EQ(Send("close WaveFile"), 0u);

    ASSERT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
    ASSERT_EQ(Send("record WaveFile"), 0u);
    const std::string second = OurSourceOutput();
    EXPECT_NE(second.find("Source: " + speakers + "\n"), std::string::npos)
        << "the next take is not on the source picked for it:\n" << second;
    EXPECT_EQ(Send("close WaveFile"), 0u);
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
        // Looking for a server that is not there.
        ServerAddress nowhere("unix:" + (Folder() / "no-server").string());
        Send("open new type waveaudio alias TestFile");
        Send("close TestFile");
    }
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "") << "(open gave " << MciErrorName(opened) << ")";
}

} // namespace
