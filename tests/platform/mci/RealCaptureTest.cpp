// The product's own path: the sound server's default source through libpulse,
// and PortAudio where no server answers. The tests need a sound server
// (scripts/pulse-server.sh starts a private one, PulseAudio or PipeWire,
// whose null sink's monitor is the default source) and report themselves
// skipped, with the reason, when there is none; those that kill a server or
// pull out an input start one of their own, of the same kind.
#include "platform/audio/CaptureInput.h"
#include "platform/audio/SuspendClock.h"
#include "tests/support/ProcessorSleepers.h"
#include "tests/support/ServedAudio.h"
#include "tests/support/ToneJudge.h"
#include "tests/support/WavCheck.h"
#include "tests/platform/mci/MciFixture.h"
#include "tests/support/PrivateSoundServer.h"
#include "tests/support/SilentSoundServer.h"
#include "tests/support/ShellOutput.h"
#include "tests/support/StopReport.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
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

using nivora::test::Pacat;
using nivora::test::Raw;
using nivora::test::WriteRaw;
using nivora::test::CounterSamples;
using nivora::test::WriteTone;
using nivora::test::ToneShare;
using nivora::test::Sounding;
using nivora::test::ExpectTheToneTheServerCarried;
using nivora::test::BeforeToldSilence;
using nivora::test::StderrCapture;
using nivora::test::StopSaying;
using nivora::test::SecondsWithoutAudio;
using nivora::test::ToldAtMost;
using ReferenceRecorder = nivora::test::SinkReference;
using ServedAudioClock = nivora::test::ServedAudio::Clock;

// Plays a raw file into the default sink, from before the test records:
// the player has connected and filled its buffer when this returns. It plays
// at the server's default latency: two seconds of buffer, which a busy
// machine cannot starve the way it starves a player at 30 ms.
class Player : public Pacat {
public:
    explicit Player(const std::string& rawFile) : Pacat("--playback", rawFile, rawFile + ".log")
    {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // Whether the server ran out of what it had to play.
    bool Stumbled() const { return Said("underrun"); }
};

// A recorder of the default source at a low latency, which has the null sink
// render in short blocks as a sound card does. Without one, PulseAudio's null
// sink follows the player's two seconds and hands its monitor's recorders a
// second of audio at once, more than a recorder through ALSA's plugin for the
// server (PortAudio's path) can take.
class SinkPacer : public Pacat {
public:
    explicit SinkPacer(const std::filesystem::path& folder)
        : Pacat("--record", "/dev/null", (folder / "pacer.log").string(), "--latency-msec=20") {}
};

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
    using Clock = std::chrono::steady_clock;

    void SetUp() override
    {
        MciTest::SetUp();
        nivora::audio::UseDefaultInput();
    }

    // The frame of a take begun at `recording` that was captured at `t`.
    static std::int64_t FrameAt(Clock::time_point recording, Clock::time_point t)
    {
        return static_cast<std::int64_t>(std::chrono::duration<double>(t - recording).count() * 48000);
    }

    // The start the server-restart tests share: a server of the test's own
    // as this process's, a mono take at 48 kHz begun at `recording`, and the
    // server killed `into` the take. Says why the test cannot run (empty when
    // it can; a failure is the test's).
    std::string TakeThenKillServer(nivora::test::PrivateSoundServer& server, std::optional<ServerAddress>& address,
                                   Clock::time_point& recording, std::chrono::seconds into)
    {
        if (system("command -v pacat >/dev/null 2>&1") != 0)
            return "pacat is not installed (Debian package pulseaudio-utils)";
        if (std::string why; !server.Start(why))
            return why;
        address.emplace(server.Address());
        EXPECT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
        EXPECT_EQ(Send("set WaveFile bitspersample 16 channels 1 samplespersec 48000"), 0u);
        recording = Clock::now();
        EXPECT_EQ(Send("record WaveFile"), 0u);
        std::this_thread::sleep_for(into);
        EXPECT_TRUE(server.Kill()) << "the sound server has no process to kill";
        return {};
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

class RealCaptureThrough : public RealCapture, public ::testing::WithParamInterface<InputCase> {
protected:
    struct TakeTimes {
        Clock::time_point beforeRecord, afterRecord, beforeStop, afterStop;
    };

    // Records a stereo take at 48 kHz into `path` (its name a saved take's),
    // `during` running between record and stop; the moments around the two,
    // and what the stop said in *said when asked.
    TakeTimes RecordTake(const std::string& path, const std::function<void()>& during, std::string* said = nullptr)
    {
        TakeTimes t;
        EXPECT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
        EXPECT_EQ(Send("set WaveFile bitspersample 16 channels 2 samplespersec 48000"), 0u);
        t.beforeRecord = Clock::now();
        EXPECT_EQ(Send("record WaveFile"), 0u);
        t.afterRecord = Clock::now();
        during();
        t.beforeStop = Clock::now();
        if (said)
            *said = StopSaying(Folder() / "stop.txt");
        else
            EXPECT_EQ(Send("stop WaveFile"), 0u);
        t.afterStop = Clock::now();
        EXPECT_EQ(Send("save WaveFile " + path), 0u);
        EXPECT_EQ(Send("close WaveFile"), 0u);
        return t;
    }
};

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
    SinkPacer pacer(Folder());
    Player player(raw);
    ASSERT_TRUE(player.Running()) << "pacat could not play into the sound server";
    // A null sink's monitor that nobody recorded from for a while can take
    // up to a second to deliver to a new recorder; the device then begins
    // the take with that much silence, which is right but would hide the
    // tone. A first short recording wakes the monitor.
    ASSERT_EQ(Send("open new type waveaudio alias Warm"), 0u);
    ASSERT_EQ(Send("record Warm"), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(Send("close Warm"), 0u);

    const std::string path = (Folder() / "25_1211_1830_00.wav").string();
    std::string said;
    nivora::test::ServedAudio served;
    const TakeTimes t = RecordTake(path, [] { std::this_thread::sleep_for(std::chrono::seconds(2)); }, &said);
    const double told = ToldAtMost(SecondsWithoutAudio(said));

    const auto wav = nivora::test::ReadWav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->format, (nivora::audio::AudioFormat{16, 2, 48000}));
    // The take spans its record-to-stop time, however long the commands
    // themselves took on a busy machine.
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const double length = double(wav->frames) / 48000;
    EXPECT_GT(length, seconds(t.beforeStop - t.afterRecord) - 0.05) << "the take is short of its time";
    EXPECT_LT(length, seconds(t.afterStop - t.beforeRecord) + 0.05) << "the take is longer than its time";
    // The tone fills the take from its first sound (the server's latency
    // stands before it, as silence) to its end, as far as the server carried
    // it, on both channels.
    for (int channel = 0; channel < 2; ++channel) {
        const std::int64_t from = Sounding(*wav, channel).first;
        EXPECT_LT(from, 24000) << "no sound in the take's first half second";
        ExpectTheToneTheServerCarried(*wav, channel, from, BeforeToldSilence(*wav, channel, wav->frames, told),
                                      served.Contents(), "channel " + std::to_string(channel));
    }
}

// The longest run of frames silent on every channel: its first frame and
// its length.
std::pair<std::int64_t, std::int64_t> LongestSilence(const nivora::test::WavContents& wav)
{
    std::pair<std::int64_t, std::int64_t> longest{-1, 0};
    std::int64_t start = 0;
    for (std::int64_t i = 0; i <= wav.frames; ++i) {
        bool silent = i < wav.frames;
        for (int c = 0; silent && c < wav.format.channels; ++c)
            silent = wav.samples[static_cast<std::size_t>(i * wav.format.channels + c)] == 0;
        if (silent)
            continue;
        if (i - start > longest.second)
            longest = {start, i - start};
        start = i + 1;
    }
    return longest;
}

// A sleep of the computer mid-take, its clocks simulated (the sound server
// goes on delivering, as it does after a resume): the take lasts its time
// with the sleep in it, and the sleep is silence of its length where it was.
TEST_P(RealCaptureThrough, ASleepMidTakeIsSilenceOfItsLength)
{
    if (const std::string why = WhyNoSoundServer(); !why.empty())
        GTEST_SKIP() << why;
    GetParam().choose();
    {
        std::string why;
        if (!nivora::audio::OpenCaptureInput(why))
            GTEST_SKIP() << GetParam().name << " has no input here: " << why;
    }
    std::atomic<double> slept{0};
    nivora::audio::SetSuspendedSecondsForTesting([&] { return slept.load(); });
    const std::string raw = (Folder() / "tone.raw").string();
    WriteTone(raw, 12);
    SinkPacer pacer(Folder());
    Player player(raw);
    ASSERT_TRUE(player.Running()) << "pacat could not play into the sound server";
    Clock::time_point beforeSleep, afterSleep;
    const std::string path = (Folder() / "25_1211_1830_00.wav").string();
    std::string said;
    const TakeTimes t = RecordTake(
        path,
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            beforeSleep = Clock::now();
            slept.store(5.0);
            afterSleep = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        },
        &said);
    nivora::audio::SetSuspendedSecondsForTesting({});

    const auto wav = nivora::test::ReadWav(path);
    ASSERT_TRUE(wav);
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const double length = double(wav->frames) / 48000;
    EXPECT_GT(length, seconds(t.beforeStop - t.afterRecord) + 5 - 0.05);
    EXPECT_LT(length, seconds(t.afterStop - t.beforeRecord) + 5 + 0.05);
    // A fragment of the server's either side of the moment the sleep began.
    // A server that stood still before it (PipeWire's graph, on a busy
    // machine) never gives that time, so what follows comes that much early,
    // and the stop says how much it kept as silence at the end instead (to
    // the tenth it prints); nothing else may move the sleep's place.
    const double early = ToldAtMost(SecondsWithoutAudio(said));
    const auto [from, frames] = LongestSilence(*wav);
    EXPECT_NEAR(double(frames) / 48000, 5.0, 0.15);
    EXPECT_GT(double(from) / 48000, seconds(beforeSleep - t.beforeRecord) - 0.15 - early) << said;
    EXPECT_LT(double(from) / 48000, seconds(afterSleep - t.beforeRecord) + 0.15);
}

INSTANTIATE_TEST_SUITE_P(Inputs, RealCaptureThrough,
                         ::testing::Values(InputCase{"the sound server", nivora::audio::UseDefaultInput, "sound server"},
                                           InputCase{"PortAudio", nivora::audio::UsePortAudioInput, "PortAudio"}),
                         [](const auto& info) { return std::string(info.param.kind == std::string("PortAudio") ? "PortAudio" : "SoundServer"); });

// The counter's frame number (WriteRaw) of the stereo frame whose left
// sample is interleaved[i]; 0 for silence.
std::int64_t CounterIndex(const std::vector<int>& interleaved, std::size_t i)
{
    return (std::int64_t{interleaved[i + 1]} << 16) | static_cast<std::uint16_t>(interleaved[i]);
}

// The counter's frames (WriteRaw) in a recording, in the order recorded;
// silence (the player stumbling, or nothing played yet) is left out.
std::vector<std::int64_t> CounterFrames(const std::vector<int>& interleaved)
{
    std::vector<std::int64_t> frames;
    for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        const std::int64_t index = CounterIndex(interleaved, i);
        if (index != 0)
            frames.push_back(index);
    }
    return frames;
}

// The counter's frames a recording was handed silence in place of: where
// its counter skips from a to b with silence between their places.
// PipeWire's graph, stumbling on a busy machine or set back by a machine
// that stood still, plays silence in place of a sink's input for every
// recorder of the sink alike and tells the player nothing. The silence need
// not be as long as what it replaced: after a stall a recorder got 2048
// silent frames where the counter skipped 4096, another 4096 where it
// skipped 2048. Frames skipped with no silence between are a drop, which
// this does not excuse. The silence may end half a frame early, leaving
// one frame whose left sample alone is silent, a value behind the
// counter's, which is passed over.
std::vector<std::int64_t> SilencedFrames(const std::vector<int>& interleaved)
{
    std::vector<std::int64_t> silenced;
    std::int64_t previous = 0, zeros = 0;
    for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        const std::int64_t index = CounterIndex(interleaved, i);
        if (index == 0) {
            ++zeros;
            continue;
        }
        if (index <= previous)
            continue;
        if (previous != 0 && index > previous + 1 && zeros > 0)
            for (std::int64_t f = previous + 1; f < index; ++f)
                silenced.push_back(f);
        previous = index;
        zeros = 0;
    }
    return silenced;
}

// What a recording holds where the counter's frame `frame` belongs: the
// counter frames on either side of it and the silence between them, for a
// failure's message to show how the server lost it.
std::string AroundFrame(const std::vector<int>& interleaved, std::int64_t frame)
{
    std::int64_t before = 0, zeros = 0;
    for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        const std::int64_t index = CounterIndex(interleaved, i);
        if (index == 0) {
            ++zeros;
            continue;
        }
        if (index >= frame)
            return "skips from " + std::to_string(before) + " to " + std::to_string(index) + " with " +
                   std::to_string(zeros) + " silent frames between";
        before = index;
        zeros = 0;
    }
    return "ends at " + std::to_string(before) + " with " + std::to_string(zeros) + " silent frames after it";
}

// The judge of the server's own silence, on the shapes a real PipeWire
// recorded under load and after the machine stood still, and on a loss it
// must not excuse.
TEST(CounterSilence, SilenceWhereTheCounterSkipsIsTheServersAndADropIsNot)
{
    // Counter frames from..to (WriteRaw's values) as interleaved samples.
    const auto counter = [](std::int64_t from, std::int64_t to) {
        std::vector<int> samples;
        for (std::int64_t f = from; f <= to; ++f) {
            const auto [left, right] = CounterSamples(f);
            samples.push_back(left);
            samples.push_back(right);
        }
        return samples;
    };
    const auto join = [](std::initializer_list<std::vector<int>> parts) {
        std::vector<int> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const std::vector<int> silence(2 * 2048, 0);
    // The silence ended half a frame early: the right sample of the frame
    // after it came through, its left did not.
    std::vector<int> halfEarly(2 * 2047, 0);
    halfEarly.push_back(0);
    halfEarly.push_back(1);
    struct Case {
        const char* what;
        std::vector<int> recording;
        std::size_t silenced;
    };
    const Case cases[] = {
        {"silence in place", join({counter(126000, 126975), silence, counter(129024, 130000)}), 2048},
        {"silence ending half a frame early", join({counter(126000, 126976), halfEarly, counter(129025, 130000)}), 2048},
        {"silence shorter than what it replaced", join({counter(126000, 126975), silence, counter(131072, 132000)}), 4096},
        {"silence longer than what it replaced", join({counter(126000, 126975), silence, silence, counter(129024, 130000)}), 2048},
        {"frames dropped", join({counter(126000, 126975), counter(129024, 130000)}), 0},
        {"silence added", join({counter(126000, 126975), silence, counter(126976, 128000)}), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SilencedFrames(c.recording).size(), c.silenced) << c.what;
}

// A take's counter held against what the capture was handed (ServedAudio):
// the take holds it frame for frame, from the take's first frame on, with
// nothing skipped, repeated or added. The frames of the take's span that
// the capture was never handed are held against a recorder beside it: one
// that recorder heard is the server's loss for the capture alone (PipeWire
// drops a quantum for one recorder of a source when its graph stumbles);
// one both were handed silence in place of is the server's loss for every
// recorder; one neither heard otherwise never reached the server.
struct CounterRun {
    // A stretch of frames neither recorder was handed, with nothing in their place.
    struct Missing {
        double seconds = 0;      // where it begins, in seconds after the take's first counter frame
        std::int64_t frame = 0;  // its first counter frame
        std::int64_t frames = 0; // how many
    };
    std::int64_t differsAt = -1;  // the take's first frame that is not the one handed, or -1
    std::int64_t took = 0, handed = 0; // there: the take's counter, and what was handed (0: nothing more)
    std::int64_t unserved = 0;    // frames the recorder beside it heard and the capture was never handed
    std::int64_t silenced = 0;    // frames both were handed silence in place of
    // Where the first of the silenced stands, in seconds after the take's
    // first counter frame (-1: none).
    double firstSilenced = -1;
    std::vector<Missing> notPlayedStretches;
};

// `servedSamples` and `referenceSamples` are the interleaved samples the capture was
// handed and the recorder beside it recorded.
CounterRun HoldToServed(const std::vector<std::int64_t>& take, const std::vector<int>& servedSamples,
                        const std::vector<int>& referenceSamples)
{
    CounterRun run;
    if (take.empty())
        return run;
    const auto served = CounterFrames(servedSamples);
    const auto first = std::find(served.begin(), served.end(), take.front());
    const auto at = static_cast<std::size_t>(first - served.begin());
    for (std::size_t i = 0; i < take.size(); ++i) {
        const std::int64_t handed = at + i < served.size() ? served[at + i] : 0;
        if (take[i] != handed) {
            run.differsAt = static_cast<std::int64_t>(i);
            run.took = take[i];
            run.handed = handed;
            break;
        }
    }
    const auto span = [&](const std::vector<std::int64_t>& frames) {
        std::vector<bool> has(static_cast<std::size_t>(take.back() - take.front() + 1));
        for (const std::int64_t f : frames)
            if (f >= take.front() && f <= take.back())
                has[static_cast<std::size_t>(f - take.front())] = true;
        return has;
    };
    const auto handedSpan = span(served), heardSpan = span(CounterFrames(referenceSamples));
    const auto silencedForCapture = span(SilencedFrames(servedSamples));
    const auto silencedForReference = span(SilencedFrames(referenceSamples));
    for (std::size_t f = 0; f < handedSpan.size(); ++f) {
        if (handedSpan[f])
            continue;
        const double seconds = double(f) / 48000;
        if (heardSpan[f]) {
            ++run.unserved;
        } else if (silencedForCapture[f] && silencedForReference[f]) {
            if (run.silenced++ == 0)
                run.firstSilenced = seconds;
        } else {
            const std::int64_t frame = take.front() + static_cast<std::int64_t>(f);
            auto& stretches = run.notPlayedStretches;
            if (stretches.empty() || stretches.back().frame + stretches.back().frames != frame)
                stretches.push_back({seconds, frame, 0});
            ++stretches.back().frames;
        }
    }
    return run;
}

// Every frame the server hands the capture between record and stop is in
// the take, in order, and the take ends at the stop: nothing before it cut,
// at most 50 ms after it kept. The tail is where a stop can lose audio, so
// the take is held to what the capture was handed frame by frame, to its
// last.
TEST_F(RealCapture, EveryFrameUpToTheStopAndNoMore)
{
    if (const std::string why = WhyNoSoundServer(); !why.empty())
        GTEST_SKIP() << why;
    const std::string raw = (Folder() / "counter.raw").string();
    WriteRaw(raw, 20, Raw::Counter);
    const std::string referencePath = (Folder() / "reference.raw").string();
    ReferenceRecorder reference(referencePath);
    Player player(raw);
    ASSERT_TRUE(player.Running()) << "pacat could not play into the sound server";
    ASSERT_TRUE(reference.Running()) << "pacat could not record from the sound server";

    using Clock = std::chrono::steady_clock;
    nivora::test::ServedAudio served;
    nivora::test::ProcessorSleepers sleepers;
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
    const auto take = CounterFrames(wav->samples);
    // The reference goes on until it has heard past the take's last frame,
    // so it has every frame the take may hold: it is handed its audio in
    // pieces of up to seconds, later still after the machine stood still.
    const auto heardPast = [&](std::int64_t frame) {
        const auto frames = CounterFrames(nivora::test::RawS16(referencePath, 2, 48000).samples);
        return std::any_of(frames.rbegin(), frames.rend(), [&](std::int64_t f) { return f > frame; });
    };
    for (const auto until = Clock::now() + std::chrono::seconds(10);
         !take.empty() && !heardPast(take.back()) && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reference.End();
    sleepers.Stop();
    const auto heard = nivora::test::RawS16(referencePath, 2, 48000).samples;
    ASSERT_FALSE(CounterFrames(heard).empty()) << "the reference heard no counter";
    ASSERT_GT(take.size(), static_cast<std::size_t>(wav->frames / 2)) << "the counter is missing from most of the take";
    const auto handed = served.Contents().samples;
    const CounterRun run = HoldToServed(take, handed, heard);
    EXPECT_EQ(run.differsAt, -1) << "the take's counter frame " << run.differsAt << " is " << run.took
                                 << " where the capture was handed " << run.handed
                                 << " (0: nothing); frames lost, taken twice or made up";
    if (run.unserved > 0)
        std::printf("note: the server never handed the capture %lld frames that a recorder beside it heard\n",
                    static_cast<long long>(run.unserved));
    // Silence the server played in place of frames, for every recorder alike,
    // is its own stumble: neither the capture nor its stop can put it into
    // the recorder beside the take.
    if (run.silenced > 0)
        std::printf("note: the server played silence in place of %lld frames, %.3f s into the take, for the capture and "
                    "the recorder beside it alike\n",
                    static_cast<long long>(run.silenced), run.firstSilenced);
    // The last frame heard before the stop is in the take: nothing was cut at
    // its end (what the reference heard after the take's last frame came
    // later than the stop, which the timeline below bounds).
    const double seconds = double(wav->frames) / 48000;
    const double interval = std::chrono::duration<double>(stopping - recording).count();
    EXPECT_GT(seconds, interval - 0.05) << "audio before the stop is cut off";
    EXPECT_LT(seconds, interval + 0.05) << "audio after the stop is kept";
    // A frame no recorder was handed is excused only by a stumble the
    // player reports, or by a processor that stood still just before the
    // frame was due: PipeWire's graph, set back by a machine that stood
    // still, drops a quantum of a player's input for every recorder and
    // tells the player nothing. A fault of the stop that reaches every
    // recorder of the server must not pass for either.
    if (player.Stumbled()) {
        std::int64_t notPlayed = 0;
        for (const CounterRun::Missing& missing : run.notPlayedStretches)
            notPlayed += missing.frames;
        std::printf("note: the player stumbled; %lld frames never reached the server\n",
                    static_cast<long long>(notPlayed));
        return;
    }
    std::int64_t leading = 0; // the take's frames before its first counter frame
    while (leading < wav->frames && CounterIndex(wav->samples, static_cast<std::size_t>(2 * leading)) == 0)
        ++leading;
    const auto stills = sleepers.Stills();
    const auto ms = [](Clock::duration d) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    for (const CounterRun::Missing& missing : run.notPlayedStretches) {
        const auto due = recording + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(double(leading) / 48000 + missing.seconds));
        const auto still = std::find_if(stills.begin(), stills.end(), [&](const auto& s) {
            return due > s.begin - std::chrono::milliseconds(100) && due < s.end + std::chrono::milliseconds(200);
        });
        if (still != stills.end()) {
            std::printf("note: the server lost %lld frames for every recorder %.3f s into the take, due %lld ms from "
                        "the end of a standstill of processor %d of %lld ms\n",
                        static_cast<long long>(missing.frames), missing.seconds, ms(due - still->end), still->cpu,
                        ms(still->end - still->begin));
            continue;
        }
        ADD_FAILURE() << missing.frames << " frames missing from what the capture and the recorder beside it were "
                      << "handed alike, with nothing in their place, " << missing.seconds
                      << " s into the take; the player reported no underrun and no processor stood still near then (in "
                      << stills.size() << " stretches in all). There the capture's "
                      << AroundFrame(handed, missing.frame) << ", and the recorder's " << AroundFrame(heard, missing.frame);
    }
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
    nivora::test::PrivateSoundServer server(Folder() / "pulse");
    std::optional<ServerAddress> address;
    Clock::time_point recording;
    nivora::test::ServedAudio served;
    if (const std::string why = TakeThenKillServer(server, address, recording, std::chrono::seconds(2)); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_FALSE(HasFailure());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (std::string why; !server.Start(why))
        FAIL() << "the sound server does not start again: " << why;
    const auto answering = Clock::now();
    const std::string raw = (Folder() / "tone.raw").string();
    WriteTone(raw, 10);
    Player player(raw);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_FALSE(nivora::mci::MciCaptureEnded("WaveFile")) << "the take ended with its server";
    const auto stopping = Clock::now();
    const double silent = SecondsWithoutAudio(StopSaying(Folder() / "stderr.txt"));
    const std::string path = (Folder() / "restarted.wav").string();
    ASSERT_EQ(Send("save WaveFile " + path), 0u);
    EXPECT_EQ(Send("close WaveFile"), 0u);

    const auto wav = nivora::test::ReadWav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->format, (nivora::audio::AudioFormat{16, 1, 48000}));
    const double seconds = double(wav->frames) / 48000;
    const double interval = std::chrono::duration<double>(stopping - recording).count();
    EXPECT_NEAR(seconds, interval, 0.1) << "the take's timeline does not hold across the restart";
    // The server was gone for at least the second the test waited, and the
    // new one is heard within 2 s of answering; the stop says so, and not
    // that the capture fell behind.
    EXPECT_GE(silent, 0.9) << "the stop does not tell of the time the server was gone";
    EXPECT_LE(silent, std::chrono::duration<double>(answering + std::chrono::seconds(2) - recording).count());
    // The take heard the new server within 2 s of its answering (the
    // silence told above ends there); the player's tone comes a moment after
    // it, as soon as the player is under way, which on a busy machine can
    // itself take a second. From the take's first sound on, the tone is all
    // there, as far as the server carried it.
    std::int64_t firstSound = FrameAt(recording, answering);
    while (firstSound < wav->frames && std::abs(wav->samples[static_cast<std::size_t>(firstSound)]) <= 983)
        ++firstSound;
    EXPECT_LT(firstSound, FrameAt(recording, answering + std::chrono::seconds(3)))
        << "the tone played after the restart is not in the take";
    ExpectTheToneTheServerCarried(*wav, 0, firstSound, BeforeToldSilence(*wav, 0, wav->frames, ToldAtMost(silent)), served.Contents(),
                                  "the tone played after the restart");
    EXPECT_LT(ToneShare(*wav, 0, FrameAt(recording, answering)), 0.05) << "sound where there was none";
}

using nivora::test::SilentSoundServer;

// The server comes back after a while in which its address took the
// take's reconnection and never answered (a server still starting, or stuck
// at its start). The take does not wait on that connection for libpulse's
// 30 s: it asks again and hears the server that answers within seconds.
TEST_F(RealCapture, AConnectionTheServerNeverAnswersIsAskedAgain)
{
    nivora::test::PrivateSoundServer server(Folder() / "pulse");
    std::optional<ServerAddress> address;
    Clock::time_point recording;
    nivora::test::ServedAudio served;
    if (const std::string why = TakeThenKillServer(server, address, recording, std::chrono::seconds(1)); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_FALSE(HasFailure());
    const std::string socketPath = server.Address().substr(std::string("unix:").size());
    {
        SilentSoundServer silent(socketPath);
        ASSERT_TRUE(silent.Listening()) << "cannot listen at " << socketPath;
        std::this_thread::sleep_for(std::chrono::seconds(2));
        silent.StopListening();
        ASSERT_GT(silent.Taken(), 0u) << "the take never asked the silent server";
        if (std::string why; !server.Start(why))
            FAIL() << "the sound server does not start again: " << why;
        const auto answering = Clock::now();
        const std::string raw = (Folder() / "tone.raw").string();
        WriteTone(raw, 20);
        Player player(raw);
        // What the take waits on a silent connection before asking again,
        // and 2 s more to hear the server that answers.
        const auto heardBy = answering + std::chrono::seconds(5 + 2);
        std::this_thread::sleep_until(heardBy + std::chrono::seconds(2));
        EXPECT_FALSE(nivora::mci::MciCaptureEnded("WaveFile")) << "the take ended with its server";
        const auto stopping = Clock::now();
        const double unheard = SecondsWithoutAudio(StopSaying(Folder() / "stderr.txt"));
        const std::string path = (Folder() / "asked-again.wav").string();
        ASSERT_EQ(Send("save WaveFile " + path), 0u);
        EXPECT_EQ(Send("close WaveFile"), 0u);

        const auto wav = nivora::test::ReadWav(path);
        ASSERT_TRUE(wav);
        const double interval = std::chrono::duration<double>(stopping - recording).count();
        EXPECT_NEAR(double(wav->frames) / 48000, interval, 0.1) << "the take's timeline does not hold";
        // The stop tells of the time no server gave audio, whether or not any
        // came before the server went (on a busy machine none has by then):
        // at least the silent server's 2 s, and none of what was heard.
        EXPECT_GE(unheard, 2.0) << "the stop does not tell of the time no server gave audio";
        EXPECT_LE(unheard, std::chrono::duration<double>(heardBy - recording).count());
        const std::int64_t from = std::min<std::int64_t>(FrameAt(recording, heardBy), wav->frames);
        EXPECT_GT(wav->frames - from, 48000) << "the take ends before the server answered again";
        ExpectTheToneTheServerCarried(*wav, 0, from, BeforeToldSilence(*wav, 0, wav->frames, ToldAtMost(unheard)), served.Contents(),
                                      "the tone once the server answered (the take must not wait on the connection the "
                                      "silent server took)");
    }
}

// What pactl says, with this process's environment (and so its server).
std::string Pactl(const std::string& arguments)
{
    return nivora::test::ShellOutput("timeout -k 1 10 pactl " + arguments + " 2>/dev/null");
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

// Our stream's block once it sits on the source numbered `source`, or as it
// is after 5 s: a session manager (WirePlumber) links and moves streams a
// moment after the server reports them.
std::string OurSourceOutputOn(const std::string& source)
{
    std::string block = OurSourceOutput();
    for (int i = 0; i < 50 && block.find("Source: " + source + "\n") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        block = OurSourceOutput();
    }
    return block;
}

// The index of the source a recording stream's block sits on.
std::string SourceOf(const std::string& block)
{
    const std::string lead = "Source: ";
    const std::size_t at = block.find(lead);
    if (at == std::string::npos)
        return {};
    return block.substr(at + lead.size(), block.find('\n', at) - at - lead.size());
}

// The server's sources, each as the index it numbers it with and its name.
std::vector<std::pair<std::string, std::string>> Sources()
{
    std::vector<std::pair<std::string, std::string>> sources;
    std::istringstream lines(Pactl("list short sources"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, name;
        if (fields >> index >> name)
            sources.emplace_back(index, name);
    }
    return sources;
}

std::string SourceName(const std::string& index)
{
    for (const auto& [number, name] : Sources())
        if (number == index)
            return name;
    return {};
}

std::string SourceIndex(const std::string& name)
{
    for (const auto& [index, sourceName] : Sources())
        if (sourceName == name)
            return index;
    return {};
}

// Moves the recording stream the server numbers `index` to the source
// named `source` the way the desktop's sound settings do: from a connection
// that stays open until `there` (asked over connections of its own) says the
// stream has moved, 10 s at most. A one-shot client such as pactl will not
// do on PipeWire: its PulseAudio service answers the move at once, hands it
// on to the session manager afterwards, and drops it when the client that
// asked has already gone; meanwhile it shows that client the stream where it
// asked it to be, so only another connection sees where it really is.
bool MoveStream(std::uint32_t index, const std::string& source, const std::function<bool()>& there,
                std::string& why)
{
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "nivora-test-settings");
    const auto until = [&](const std::function<bool()>& done, double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && PA_CONTEXT_IS_GOOD(pa_context_get_state(context))
               && std::chrono::steady_clock::now() < deadline) {
            if (pa_mainloop_prepare(loop, 100000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                break;
        }
        return done();
    };
    struct Answer {
        bool given = false;
        int success = 0;
    } answer;
    bool moved = false;
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || !until([&] { return pa_context_get_state(context) == PA_CONTEXT_READY; }, 10)) {
        why = "cannot connect to the server";
    } else if (pa_operation* move = pa_context_move_source_output_by_name(
                   context, index, source.c_str(),
                   [](pa_context*, int success, void* data) {
                       *static_cast<Answer*>(data) = {true, success};
                   },
                   &answer);
               !move) {
        why = "cannot ask the server to move the stream";
    } else {
        pa_operation_unref(move);
        if (!until([&] { return answer.given; }, 10) || !answer.success)
            why = "the server refuses the move";
        else if (!(moved = until(there, 10)))
            why = "the server accepted the move and left the stream where it was";
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return moved;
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
    // The desktop's configuration remembers streams' sources: PulseAudio's
    // module-stream-restore, WirePlumber's stream restore on PipeWire.
    ASSERT_FALSE(Pactl("load-module module-null-sink sink_name=speakers").empty());
    const std::string speakers = SourceIndex("speakers.monitor");
    ASSERT_FALSE(speakers.empty());

    ASSERT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
    ASSERT_EQ(Send("set WaveFile bitspersample 16 channels 2 samplespersec 48000"), 0u);
    ASSERT_EQ(Send("record WaveFile"), 0u);
    const std::string first = OurSourceOutput();
    ASSERT_FALSE(first.empty()) << "the server shows no stream of this process";
    // The id the desktop entry and the icon are named by, so the sound
    // settings can show Nivora's icon and find its launcher.
    const std::string id = NIVORA_APP_ID;
    const std::string properties[] = {"application.name = \"Nivora\"", "application.id = \"" + id + "\"",
                                      "application.icon_name = \"" + id + "\"", "media.icon_name = \"" + id + "\"",
                                      "media.role = \"production\""};
    for (const std::string& property : properties)
        EXPECT_NE(first.find(property), std::string::npos) << property << " missing in\n" << first;
    EXPECT_NE(first.find("Source: " + SourceIndex("nullsink.monitor") + "\n"), std::string::npos)
        << "not on the default source:\n" << first;
    // The user picks the speakers' monitor for Nivora in the sound settings.
    const std::string index = first.substr(15, first.find('\n') - 15);
    std::string why;
    const auto onSpeakers = [&] { return OurSourceOutput().find("Source: " + speakers + "\n") != std::string::npos; };
    ASSERT_TRUE(MoveStream(static_cast<std::uint32_t>(std::stoul(index)), "speakers.monitor", onSpeakers, why))
        << why << ":\n" << Pactl("list short source-outputs") << "its session manager said:\n"
        << server.LogTail("wireplumber");
    ASSERT_EQ(Send("stop WaveFile"), 0u);
    ASSERT_EQ(Send("close WaveFile"), 0u);

    ASSERT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
    ASSERT_EQ(Send("record WaveFile"), 0u);
    const std::string second = OurSourceOutputOn(speakers);
    EXPECT_NE(second.find("Source: " + speakers + "\n"), std::string::npos)
        << "the next take is not on the source picked for it:\n" << second << "its session manager said:\n"
        << server.LogTail("wireplumber");
    EXPECT_EQ(Send("close WaveFile"), 0u);
}

// The take's input pulled out mid-take, as a USB microphone is: a real
// source (a remap of a null sink's monitor, not a monitor), the default, and
// unloaded while Nivora records from it. The server moves the stream to what
// is left; the take goes on from there, keeps the time the move took as
// silence, so it spans its schedule, and is saved whole at its end.
TEST_F(RealCapture, AnInputPulledOutMidTakeTheTakeGoesOnFromTheNext)
{
    if (system("command -v pactl >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pactl is not installed (Debian package pulseaudio-utils)";
    nivora::test::PrivateSoundServer server(Folder() / "pulse");
    if (std::string why; !server.Start(why))
        GTEST_SKIP() << why;
    ServerAddress address(server.Address());
    // Two inputs that hear the same sink: the built-in one, and the USB one
    // plugged in later and made the default.
    const auto plugIn = [](const std::string& name) {
        const std::string module = Pactl("load-module module-remap-source source_name=" + name
                                         + " master=nullsink.monitor source_properties=device.description=" + name);
        // The session manager may take a moment to offer the new source.
        for (int i = 0; i < 50 && SourceIndex(name).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return module.substr(0, module.find('\n'));
    };
    ASSERT_FALSE(plugIn("builtin").empty()) << "the server cannot load module-remap-source";
    const std::string module = plugIn("usbmic");
    ASSERT_FALSE(module.empty()) << "the server cannot load module-remap-source";
    Pactl("set-default-source usbmic");
    const std::string mic = SourceIndex("usbmic");
    ASSERT_FALSE(SourceIndex("builtin").empty() || mic.empty()) << "the server does not show the inputs:\n" << Pactl("list short sources");
    const std::string raw = (Folder() / "tone.raw").string();
    WriteTone(raw, 20);
    Player player(raw);
    ASSERT_TRUE(player.Running()) << "pacat could not play into the sound server";

    using Clock = std::chrono::steady_clock;
    // The take is judged by what the server handed it from each input: what
    // an input gives its recorders (a remapped input may give a cycle of
    // silence as it starts again) is the server's doing, not the take's.
    nivora::test::ServedAudio served;
    ASSERT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
    ASSERT_EQ(Send("set WaveFile bitspersample 16 channels 2 samplespersec 48000"), 0u);
    const auto recording = Clock::now();
    ASSERT_EQ(Send("record WaveFile"), 0u);
    // The take's timeline starts within the record command, so the frame
    // captured at a moment lies between its places counted from before the
    // command and from after it.
    const auto recorded = Clock::now();
    EXPECT_NE(OurSourceOutput().find("Source: " + mic + "\n"), std::string::npos)
        << "the take does not record from the default input:\n" << OurSourceOutput();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    // The input left is a device that takes a second to start, as a sound
    // card's may: the move takes that long, and the take must keep it.
    const auto suspending = Clock::now();
    Pactl("suspend-source builtin 1");
    Pactl("unload-module " + module);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Pactl("suspend-source builtin 0");
    const auto pulled = Clock::now();
    std::string movedTo;
    auto seen = pulled;
    while (movedTo.empty() && Clock::now() < pulled + std::chrono::seconds(3)) {
        const std::string on = SourceOf(OurSourceOutput());
        if (!on.empty() && on != mic)
            movedTo = SourceName(on);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = Clock::now();
    }
    ASSERT_TRUE(movedTo == "builtin" || movedTo == "nullsink.monitor")
        << "the take was not moved to an input left:\n" << OurSourceOutput() << Pactl("list short sources");
    std::printf("note: the server moved the take to %s\n", movedTo.c_str());
    std::this_thread::sleep_until(pulled + std::chrono::seconds(3));
    const std::string moved = OurSourceOutput();
    EXPECT_FALSE(nivora::mci::MciCaptureEnded("WaveFile")) << "the take ended with its input";
    EXPECT_FALSE(moved.empty()) << "the server dropped the take's stream with its input";
    // PulseAudio moves it to the input left with the highest priority;
    // WirePlumber to its default (which may be the sink's monitor). Either
    // hears the tone.
    EXPECT_EQ(moved.find("Source: " + mic + "\n"), std::string::npos)
        << "the take was not moved off the input pulled out:\n" << moved;
    const auto stopping = Clock::now();
    const double silent = SecondsWithoutAudio(StopSaying(Folder() / "stderr.txt"));
    const std::string path = (Folder() / "pulled.wav").string();
    ASSERT_EQ(Send("save WaveFile " + path), 0u);
    EXPECT_EQ(Send("close WaveFile"), 0u);
    if (SourceOf(moved) != SourceIndex(movedTo))
        std::printf("note: the server moved the take again, from %s to:\n%s", movedTo.c_str(), moved.c_str());

    const auto wav = nivora::test::ReadWav(path);
    ASSERT_TRUE(wav);
    EXPECT_NEAR(double(wav->frames) / 48000, std::chrono::duration<double>(stopping - recording).count(), 0.1)
        << "the take does not span its schedule: the move's time is not kept";
    // The tone from the remaining input lands at its time: the second after
    // the move (a server may take that long) holds it to the end of the take.
    const auto judged = std::max(pulled + std::chrono::seconds(1), seen + std::chrono::milliseconds(500));
    ExpectTheToneTheServerCarried(*wav, 0, std::min(FrameAt(recording, judged), wav->frames),
                                  BeforeToldSilence(*wav, 0, wav->frames, ToldAtMost(silent)),
                                  served.Contents(judged),
                                  "the tone heard through the input the take moved to");
    // An input pulled out takes with it what it held and had not passed on:
    // the server's part of the stream's fragment (100 ms) and the input's own
    // buffer, measured at 30 to 80 ms before the unloading. That much before
    // the pull is the input's loss, for every recorder of it.
    const auto lastHeard = suspending - std::chrono::milliseconds(200);
    // An input just plugged in, like a monitor nobody recorded from, can
    // take a second or more to deliver to a new recorder on a busy machine
    // (the timeline keeps that as silence, rightly): it is judged from its
    // first sound, which must leave it a second before the pull.
    const std::int64_t firstSound = Sounding(*wav, 0).first;
    const std::int64_t pulledAt = std::min(FrameAt(recorded, lastHeard), wav->frames);
    EXPECT_LT(firstSound, pulledAt - 48000) << "the take hardly heard the input before it was pulled out";
    ExpectTheToneTheServerCarried(*wav, 0, std::max<std::int64_t>(48000, firstSound), pulledAt,
                                  served.Contents(ServedAudioClock::time_point::min(), suspending),
                                  "the tone heard through the pulled-out input");
    // Whatever time the move left without audio (PulseAudio waits for the
    // suspended input, PipeWire may move to a monitor at once) is told as
    // that, not as frames the capture lost, and it ended by the time the
    // tone is heard again.
    EXPECT_LE(silent, std::chrono::duration<double>(pulled + std::chrono::seconds(1) - recording).count());
}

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
    // Nivora's own lines are its report to the user (a short take on a busy
    // machine may hold silence the server did not fill in time); anything
    // else came from a library.
    std::ifstream in(log);
    std::string text;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("nivora: ", 0) != 0)
            text += line + "\n";
    EXPECT_EQ(text, "") << "(open gave " << MciErrorName(opened) << ")";
}

} // namespace
