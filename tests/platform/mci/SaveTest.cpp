// Record and save through the command strings on the signal input: the WAV
// file's format, length and content, where a path puts it, and that every
// failed save leaves nothing behind and keeps the take for another try.
#include "tests/platform/audio/WavCheck.h"
#include "tests/platform/mci/MciFixture.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace nivora::audio;
using nivora::test::EntriesIn;
using nivora::test::FirstCounterBreak;
using nivora::test::Le16;
using nivora::test::Le32;
using nivora::test::MciTest;
using nivora::test::ReadBytes;
using nivora::test::ReadWav;

std::string FormatCommand(const AudioFormat& f)
{
    return "set WaveFile bitspersample " + std::to_string(f.bitsPerSample) + " channels "
        + std::to_string(f.channels) + " samplespersec " + std::to_string(f.samplesPerSecond);
}

// A frame counter that is captured as fast as it can be written, then ends.
class CounterTake : public MciTest {
protected:
    static constexpr std::uint64_t kFrames = 30001; // odd: 8-bit mono needs a pad byte

    SignalSpec Signal() const override
    {
        SignalSpec spec;
        spec.waveform = SignalSpec::Waveform::FrameCounter;
        spec.pace = SignalSpec::Pace::Fast;
        spec.endAfterFrames = kFrames;
        return spec;
    }

    // Opens WaveFile, records the whole counter and stops.
    void RecordTake(const AudioFormat& format)
    {
        ASSERT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
        ASSERT_EQ(Send(FormatCommand(format)), 0u);
        ASSERT_EQ(Send("record WaveFile"), 0u);
        ASSERT_TRUE(WaitForCaptureEnd("WaveFile"));
        ASSERT_EQ(Send("stop WaveFile"), 0u);
    }

    void ExpectWholeCounter(const std::string& path, const AudioFormat& format)
    {
        const auto wav = ReadWav(path);
        ASSERT_TRUE(wav) << path;
        EXPECT_EQ(wav->format, format);
        EXPECT_EQ(wav->frames, static_cast<std::int64_t>(kFrames));
        EXPECT_EQ(FirstCounterBreak(*wav, 0), -1);
    }
};

TEST_F(CounterTake, SavesAClassicPcmWavOfTheFormatAsked)
{
    for (const AudioFormat format : {AudioFormat{16, 2, 48000}, AudioFormat{16, 1, 22050},
                                     AudioFormat{8, 2, 11025}, AudioFormat{8, 1, 8000}}) {
        SCOPED_TRACE(FormatCommand(format));
        RecordTake(format);
        const std::string path = (Folder() / "25_1211_1830_00.wav").string();
        ASSERT_EQ(Send("save WaveFile " + path), 0u);
        ASSERT_EQ(Send("close WaveFile"), 0u);

        const std::uint64_t data = kFrames * format.BytesPerFrame();
        const auto b = ReadBytes(path, 64);
        ASSERT_GE(b.size(), 46u);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        EXPECT_EQ(Le16(b, 20), 1u) << "format tag PCM";
        EXPECT_EQ(Le16(b, 22), static_cast<unsigned>(format.channels));
        EXPECT_EQ(Le32(b, 24), format.samplesPerSecond);
        EXPECT_EQ(Le16(b, 34), static_cast<unsigned>(format.bitsPerSample));
        EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data") << "the header is 44 bytes";
        EXPECT_EQ(Le32(b, 40), data);
        EXPECT_EQ(std::filesystem::file_size(path), 44 + data + (data & 1));
        if (format.bitsPerSample == 8) {
            // Unsigned PCM: the counter's bytes are stored as they are.
            EXPECT_EQ(b[44], 0);
            EXPECT_EQ(b[44 + format.BytesPerFrame()], 1);
        }
        ExpectWholeCounter(path, format);
        std::filesystem::remove(path);
    }
}

TEST_F(CounterTake, RecordingAgainContinuesTheTake)
{
    const AudioFormat format{16, 1, 8000};
    RecordTake(format);
    ASSERT_EQ(Send("record WaveFile"), 0u);
    ASSERT_TRUE(WaitForCaptureEnd("WaveFile"));
    ASSERT_EQ(Send("stop WaveFile"), 0u);
    const std::string path = (Folder() / "twice.wav").string();
    ASSERT_EQ(Send("save WaveFile " + path), 0u);
    const auto wav = ReadWav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->frames, static_cast<std::int64_t>(2 * kFrames));
    EXPECT_EQ(FirstCounterBreak(*wav, 0), -1);
}

TEST_F(CounterTake, AnInputThatGoesAwayLeavesASaveableTake)
{
    // The counter ends after kFrames frames, as an unplugged device would:
    // capture ends by itself and the take keeps everything before.
    const AudioFormat format{16, 2, 44100};
    RecordTake(format);
    const std::string path = (Folder() / "gone.wav").string();
    ASSERT_EQ(Send("save WaveFile " + path), 0u);
    ExpectWholeCounter(path, format);
}

TEST_F(CounterTake, EachSaveIsAFullCopyAndReplacesAnOlderFile)
{
    const AudioFormat format{16, 1, 8000};
    const std::string path = (Folder() / "same.wav").string();
    std::ofstream(path) << "an older file";
    RecordTake(format);
    ASSERT_EQ(Send("save WaveFile " + path), 0u);
    ASSERT_EQ(Send("save  WaveFile " + path), 0u);
    ExpectWholeCounter(path, format);
    EXPECT_EQ(EntriesIn(Folder()), 1u);
}

// A file-size limit fails writes exactly as a full disk does.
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

TEST_F(CounterTake, EveryFailedSaveLeavesNothingAndKeepsTheTake)
{
    const AudioFormat format{16, 2, 48000};
    RecordTake(format);
    const std::filesystem::path f = Folder();
    std::filesystem::create_directory(f / "taken.wav");
    std::filesystem::create_directory(f / "sub");
    const struct {
        const char* why;
        std::string path;
    } cases[] = {
        {"missing folder", (f / "no such folder" / "a.wav").string()},
        {"drive that does not exist", "D:\\rec\\a.wav"},
        {"folder where the file should go", (f / "taken.wav").string()},
        {"no file name", (f / "sub").string() + "\\"},
        {"a folder nobody may create files in", "/proc/nivora-a.wav"},
        {"no path at all", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Send("save WaveFile " + c.path), kMciErrCannotWrite);
        EXPECT_EQ(EntriesIn(f), 2u);
        EXPECT_TRUE(std::filesystem::is_empty(f / "sub"));
        EXPECT_TRUE(std::filesystem::is_empty(f / "taken.wav"));
    }
    {
        SCOPED_TRACE("disk full");
        FileSizeLimit limit(64 * 1024);
        EXPECT_EQ(Send("save WaveFile " + (f / "sub" / "full.wav").string()), kMciErrCannotWrite);
    }
    EXPECT_TRUE(std::filesystem::is_empty(f / "sub"));
    if (geteuid() != 0) {
        SCOPED_TRACE("no permission");
        std::filesystem::permissions(f / "sub", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_EQ(Send("save WaveFile " + (f / "sub" / "a.wav").string()), kMciErrCannotWrite);
        std::filesystem::permissions(f / "sub", std::filesystem::perms::owner_all);
        EXPECT_TRUE(std::filesystem::is_empty(f / "sub"));
    }
    // The take is still there for another try.
    const std::string good = (f / "sub" / "a.wav").string();
    ASSERT_EQ(Send("save  WaveFile " + good), 0u);
    ExpectWholeCounter(good, format);
}

TEST_F(CounterTake, AFullDiskEndsCaptureAndKeepsWhatWasWritten)
{
    const AudioFormat format{16, 2, 48000};
    ASSERT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
    ASSERT_EQ(Send(FormatCommand(format)), 0u);
    {
        FileSizeLimit limit(80 + 4 * 20000);
        ASSERT_EQ(Send("record WaveFile"), 0u);
        ASSERT_TRUE(WaitForCaptureEnd("WaveFile"));
        ASSERT_EQ(Send("stop WaveFile"), 0u);
    }
    const std::string path = (Folder() / "full.wav").string();
    ASSERT_EQ(Send("save WaveFile " + path), 0u);
    const auto wav = ReadWav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->frames, 20000);
    EXPECT_EQ(FirstCounterBreak(*wav, 0), -1);
}

// The path of a save, as the program writes it, lands in the home folder.
class HomeSave : public CounterTake {
protected:
    void SetUp() override
    {
        CounterTake::SetUp();
        const char* home = std::getenv("HOME");
        savedHome_ = home ? home : "";
        setenv("HOME", Folder().c_str(), 1);
    }
    void TearDown() override
    {
        setenv("HOME", savedHome_.c_str(), 1);
        CounterTake::TearDown();
    }

private:
    std::string savedHome_;
};

TEST_F(HomeSave, TheCDriveIsTheHomeFolder)
{
    const AudioFormat format{16, 1, 8000};
    RecordTake(format);
    const std::string japanese = "\xe9\x8c\xb2\xe9\x9f\xb3"; // 録音
    std::filesystem::create_directories(Folder() / "rec" / japanese);
    ASSERT_EQ(Send("save WaveFile C:\\rec\\25_1211_1830_00.wav"), 0u);
    ASSERT_EQ(Send("save  WaveFile c:/rec/" + japanese + "/my take.wav"), 0u);
    ASSERT_EQ(Send("save WaveFile c:\\25_1211_1830_01.wav"), 0u);
    ExpectWholeCounter((Folder() / "rec" / "25_1211_1830_00.wav").string(), format);
    ExpectWholeCounter((Folder() / "rec" / japanese / "my take.wav").string(), format);
    ExpectWholeCounter((Folder() / "25_1211_1830_01.wav").string(), format);
}

// A 1 kHz sine in real time.
class ToneTake : public MciTest {};

TEST_F(ToneTake, TheTakeLastsFromRecordToStopAndHoldsTheTone)
{
    using Clock = std::chrono::steady_clock;
    const AudioFormat format{16, 2, 48000};
    ASSERT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
    ASSERT_EQ(Send(FormatCommand(format)), 0u);
    const auto beforeRecord = Clock::now();
    ASSERT_EQ(Send("record WaveFile"), 0u);
    const auto afterRecord = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the take's length
    const auto beforeStop = Clock::now();
    ASSERT_EQ(Send("stop WaveFile"), 0u);
    const auto afterStop = Clock::now();
    const std::string path = (Folder() / "tone.wav").string();
    ASSERT_EQ(Send("save WaveFile " + path), 0u);

    const auto wav = ReadWav(path);
    ASSERT_TRUE(wav);
    const double seconds = double(wav->frames) / format.samplesPerSecond;
    const double buffer = double(SignalSpec{}.blockFrames) / format.samplesPerSecond;
    EXPECT_GE(seconds, std::chrono::duration<double>(beforeStop - afterRecord).count() - buffer);
    EXPECT_LE(seconds, std::chrono::duration<double>(afterStop - beforeRecord).count() + buffer);
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_NEAR(nivora::test::ToneFrequency(*wav, channel, 0, wav->frames), 1000.0, 2.0);
        EXPECT_NEAR(nivora::test::Level(*wav, channel, 0, wav->frames), 0.5 / std::sqrt(2.0), 0.01);
    }
}

TEST_F(ToneTake, SavingWhileRecordingWritesTheTakeSoFar)
{
    ASSERT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
    ASSERT_EQ(Send(FormatCommand(AudioFormat{16, 1, 8000})), 0u);
    ASSERT_EQ(Send("record WaveFile"), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // some audio to save
    const std::string path = (Folder() / "so far.wav").string();
    ASSERT_EQ(Send("save WaveFile " + path), 0u);
    const auto wav = ReadWav(path);
    ASSERT_TRUE(wav);
    EXPECT_GT(wav->frames, 0);
    EXPECT_NEAR(nivora::test::ToneFrequency(*wav, 0, 0, wav->frames), 1000.0, 5.0);
}

} // namespace
