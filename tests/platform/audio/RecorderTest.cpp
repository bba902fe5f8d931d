// Capture from the signal input into a take file: what the take holds, where
// it lives, and what survives when the input or the disk gives out.
#include "platform/audio/CacheFolder.h"
#include "platform/audio/InputChoice.h"
#include "platform/audio/Recorder.h"
#include "platform/audio/SignalInput.h"
#include "platform/audio/TakeFile.h"
#include "tests/support/WavCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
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
