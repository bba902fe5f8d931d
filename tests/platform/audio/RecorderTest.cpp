// Capture from the signal input into a take file: what the take holds, where
// it lives, and what survives when the input or the disk gives out.
#include "platform/audio/CacheFolder.h"
#include "platform/audio/InputChoice.h"
#include "platform/audio/Recorder.h"
#include "platform/audio/SignalInput.h"
#include "platform/audio/SuspendClock.h"
#include "platform/audio/TakeFile.h"
#include "tests/support/WavCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace nivora::audio;
using nivora::test::FirstCounterBreak;
using nivora::test::ReadWav;

SignalShape Counter(SignalShape::Pace pace)
{
    SignalShape shape;
    shape.waveform = SignalShape::Waveform::FrameCounter;
    shape.pace = pace;
    return shape;
}

// Waits for a condition the capture threads bring about, failing after 20 s.
template <typename Condition>
bool Eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct Capture {
    std::unique_ptr<CaptureInput> input;
    std::unique_ptr<TakeFile> take;
    std::unique_ptr<Recorder> recorder;
};

Capture StartCapture(const SignalShape& shape, const AudioFormat& format)
{
    Capture c;
    c.input = MakeSignalInput(shape);
    std::string why;
    c.take = TakeFile::Create(format, why);
    EXPECT_TRUE(c.take) << why;
    if (c.take)
        c.recorder = Recorder::Start(*c.input, *c.take, why);
    EXPECT_TRUE(c.recorder) << why;
    return c;
}

TEST(Recorder, TheTakeLivesInTheCacheFolder)
{
    std::string why;
    auto take = TakeFile::Create(AudioFormat{16, 2, 48000}, why);
    ASSERT_TRUE(take) << why;
    const std::string folder = std::string(std::getenv("XDG_CACHE_HOME")) + "/nivora";
    EXPECT_EQ(TakeCacheFolder(), folder);
    EXPECT_EQ(std::filesystem::path(take->Path()).parent_path(), folder);
    const std::string path = take->Path();
    EXPECT_TRUE(std::filesystem::exists(path));
    take.reset();
    EXPECT_FALSE(std::filesystem::exists(path)) << "a dropped take leaves no file";
}

TEST(Recorder, EveryFrameOfTheInputReachesTheTakeInOrder)
{
    for (const AudioFormat format : {AudioFormat{16, 2, 48000}, AudioFormat{8, 1, 8000}}) {
        SCOPED_TRACE(format.bitsPerSample);
        SignalShape shape = Counter(SignalShape::Pace::Fast);
        shape.endAfterFrames = 5 * format.samplesPerSecond + 123; // more than the ring holds
        Capture c = StartCapture(shape, format);
        ASSERT_TRUE(c.recorder);
        ASSERT_TRUE(Eventually([&] { return c.recorder->Ended(); }));
        c.recorder->Stop();
        EXPECT_FALSE(c.recorder->DiskRefused());
        EXPECT_EQ(c.recorder->LostFrames(), 0u);
        const auto wav = ReadWav(c.take->Path());
        ASSERT_TRUE(wav);
        EXPECT_EQ(wav->format, format);
        EXPECT_EQ(wav->frames, static_cast<std::int64_t>(*shape.endAfterFrames));
        EXPECT_EQ(FirstCounterBreak(*wav, 0), -1);
    }
}

// Frames the ring could not hold are counted, and silence of the same length
// stands in their place: every frame that was kept is at its own position.
TEST(Recorder, LostFramesBecomeSilenceAndKeepTheTimeline)
{
    const AudioFormat format{16, 1, 8000};
    SignalShape shape = Counter(SignalShape::Pace::Flood);
    shape.floodFrames = 50 * 8000; // far more than the 4 s ring can take at once
    shape.blockFrames = 4000;
    Capture c = StartCapture(shape, format);
    ASSERT_TRUE(c.recorder);
    ASSERT_TRUE(Eventually([&] { return c.recorder->Ended(); }));
    c.recorder->Stop();
    EXPECT_GT(c.recorder->LostFrames(), 0u);
    const auto wav = ReadWav(c.take->Path());
    ASSERT_TRUE(wav);
    ASSERT_EQ(wav->frames, static_cast<std::int64_t>(shape.floodFrames));
    std::uint64_t silent = 0;
    for (std::int64_t i = 0; i < wav->frames; ++i) {
        const int v = wav->samples[static_cast<std::size_t>(i)];
        const int expected = static_cast<std::int16_t>(i & 0xFFFF);
        if (v != expected) {
            ASSERT_EQ(v, 0) << "frame " << i << " is neither itself nor silence";
            ++silent;
        }
    }
    // A kept frame whose counter happens to be 0 also reads as 0.
    EXPECT_GE(silent + wav->frames / 65536 + 1, c.recorder->LostFrames());
    EXPECT_LE(silent, c.recorder->LostFrames());
}

TEST(Recorder, AnInputThatGoesAwayEndsCaptureAndKeepsTheTake)
{
    const AudioFormat format{16, 2, 48000};
    SignalShape shape = Counter(SignalShape::Pace::RealTime);
    shape.endAfterFrames = 4800;
    Capture c = StartCapture(shape, format);
    ASSERT_TRUE(c.recorder);
    ASSERT_TRUE(Eventually([&] { return c.recorder->Ended(); }));
    c.recorder->Stop();
    const auto wav = ReadWav(c.take->Path());
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->frames, 4800);
    EXPECT_EQ(FirstCounterBreak(*wav, 0), -1);
}

// A file-size limit fails the writes exactly as a full disk does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

TEST(Recorder, AFullDiskEndsCaptureAndKeepsWhatWasWritten)
{
    const AudioFormat format{16, 2, 48000};
    Capture c;
    {
        FileSizeLimit limit(1'000'003); // not on a frame boundary
        c = StartCapture(Counter(SignalShape::Pace::Fast), format);
        ASSERT_TRUE(c.recorder);
        ASSERT_TRUE(Eventually([&] { return c.recorder->Ended(); }));
        c.recorder->Stop();
    }
    EXPECT_TRUE(c.recorder->DiskRefused());
    const auto wav = ReadWav(c.take->Path());
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->frames, static_cast<std::int64_t>((1'000'003 - TakeFile::DataOffset()) / 4));
    EXPECT_EQ(FirstCounterBreak(*wav, 0), -1);
    EXPECT_EQ(std::filesystem::file_size(c.take->Path()), TakeFile::DataOffset() + wav->frames * 4);
}

TEST(Recorder, StoppingAfterTheInputEndedDoesNotWait)
{
    SignalShape shape = Counter(SignalShape::Pace::Fast);
    shape.endAfterFrames = 10;
    Capture c = StartCapture(shape, AudioFormat{8, 1, 8000});
    ASSERT_TRUE(c.recorder);
    ASSERT_TRUE(Eventually([&] { return c.recorder->Ended(); }));
    const auto before = std::chrono::steady_clock::now();
    c.recorder->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
}

// The computer sleeps for an hour 0.3 s into a take of the counter signal
// (16-bit mono, 8000 Hz), its clocks simulated; the take goes on for 0.3 s
// after the resume. `awakeBefore` is the steady clock from before the
// capture started, for a test to place a wall-clock moment on the take.
class AnHourAsleep {
public:
    AnHourAsleep()
    {
        SetSuspendedSecondsForTesting([this] { return slept_.load(); });
        awakeBefore_ = std::chrono::steady_clock::now();
        capture_ = StartCapture(Counter(SignalShape::Pace::RealTime), AudioFormat{16, 1, 8000});
        awakeAfter_ = std::chrono::steady_clock::now();
        if (!capture_.recorder)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        slept_.store(kSlept);
        resumed_ = Eventually([&] { return capture_.recorder->SleptFrames() > 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~AnHourAsleep() { SetSuspendedSecondsForTesting({}); }

    static constexpr double kSlept = 3600;
    bool Resumed() const { return resumed_; }
    Capture& Take() { return capture_; }
    // The wall-clock moment `seconds` into the take, by a reading of the
    // steady clock from before the capture started: no later than the true
    // one, and earlier by at most Uncertainty().
    double WallAt(double seconds) const
    {
        const double awake = std::chrono::duration<double>(std::chrono::steady_clock::now() - awakeBefore_).count();
        return WallSeconds() - (awake + kSlept - seconds);
    }
    double Uncertainty() const { return std::chrono::duration<double>(awakeAfter_ - awakeBefore_).count(); }

private:
    std::atomic<double> slept_{0};
    std::chrono::steady_clock::time_point awakeBefore_, awakeAfter_;
    Capture capture_;
    bool resumed_ = false;
};

TEST(Recorder, AnHourAsleepIsSilenceOfAnHourThatTakesNoDiskSpace)
{
    AnHourAsleep sleep;
    Capture& c = sleep.Take();
    ASSERT_TRUE(c.recorder);
    ASSERT_TRUE(sleep.Resumed());
    c.recorder->Stop();
    EXPECT_EQ(c.recorder->SleptFrames(), std::uint64_t(AnHourAsleep::kSlept * 8000));
    const std::uint64_t frames = c.take->Frames();
    EXPECT_GT(frames, (AnHourAsleep::kSlept + 0.5) * 8000);
    EXPECT_LT(frames, (AnHourAsleep::kSlept + 5) * 8000);
    struct stat info {};
    ASSERT_EQ(stat(c.take->Path().c_str(), &info), 0);
    EXPECT_EQ(std::uint64_t(info.st_size), TakeFile::DataOffset() + frames * 2);
    EXPECT_LT(info.st_blocks * 512, 4 << 20) << "the hour of silence was written out";
    // The counter before the sleep and after it, each where its time puts it.
    const auto wav = ReadWav(c.take->Path());
    ASSERT_TRUE(wav);
    const std::int64_t sleptAt = FirstCounterBreak(*wav, 0);
    ASSERT_GT(sleptAt, 0);
    const std::int64_t back = sleptAt + std::int64_t(AnHourAsleep::kSlept * 8000);
    for (std::int64_t i = sleptAt; i < back; i += 997)
        ASSERT_EQ(wav->samples[std::size_t(i)], 0) << i;
    for (std::int64_t i = back; i < wav->frames; ++i)
        ASSERT_EQ(wav->samples[std::size_t(i)] & 0xFFFF, i & 0xFFFF) << i;
}

// Due to end 10 s in, within the hour slept: the take ends there, not at
// the stop after the resume; due after the resume, it ends at the stop.
TEST(Recorder, ATakeDueToEndWithinASleepEndsThere)
{
    for (const bool dueAsleep : {true, false}) {
        SCOPED_TRACE(dueAsleep ? "due within the sleep" : "due after the resume");
        AnHourAsleep sleep;
        Capture& c = sleep.Take();
        ASSERT_TRUE(c.recorder);
        ASSERT_TRUE(sleep.Resumed());
        const double due = dueAsleep ? 10.0 : AnHourAsleep::kSlept + 60;
        ASSERT_TRUE(c.recorder->StopDueAt(sleep.WallAt(due)));
        const auto wav = ReadWav(c.take->Path());
        ASSERT_TRUE(wav);
        if (dueAsleep) {
            EXPECT_LE(wav->frames, 10 * 8000);
            EXPECT_GE(wav->frames, std::int64_t((10 - sleep.Uncertainty()) * 8000) - 1);
            const std::int64_t sleptAt = FirstCounterBreak(*wav, 0);
            EXPECT_GT(sleptAt, 0);
            for (std::int64_t i = sleptAt; i < wav->frames; ++i)
                ASSERT_EQ(wav->samples[std::size_t(i)], 0) << i;
        } else {
            EXPECT_GT(wav->frames, (AnHourAsleep::kSlept + 0.5) * 8000);
        }
    }
}

TEST(Recorder, AnInputThatCannotStartIsReported)
{
    SignalShape shape;
    shape.rates = {8000};
    auto input = MakeSignalInput(shape);
    std::string why;
    auto take = TakeFile::Create(AudioFormat{16, 1, 44100}, why);
    ASSERT_TRUE(take);
    EXPECT_FALSE(Recorder::Start(*input, *take, why));
    EXPECT_FALSE(why.empty());
}

} // namespace
