// Record and save through the command strings on the signal input: the WAV
// file's format, length and content, where a path puts it, and that every
// failed save leaves nothing behind and keeps the take for another try. The
// saved files are checked byte by byte: the classic file in the take's own
// 80-byte layout, and RF64 (libsndfile's, through SaveTakeAs itself, on a
// small take) with its 64-bit sizes.
#include "platform/audio/TakeFile.h"
#include "platform/mci/TakeSaver.h"
#include "tests/support/ScopedProcessState.h"
#include "tests/support/WavCheck.h"
#include "tests/platform/mci/MciFixture.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <limits>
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

// Reads the four bytes at `at` as text, the form in which chunk IDs such as "RIFF" or "fmt " are
// compared below.
std::string Tag(const std::vector<unsigned char>& b, std::size_t at)
{
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

// Joins two little-endian 32-bit halves, low half first, into the 64-bit values of a ds64 chunk;
// bytes 01 00 00 00 02 00 00 00 give 0x0000000200000001.
std::uint64_t Le64(const std::vector<unsigned char>& b, std::size_t at)
{
    return Le32(b, at) | (std::uint64_t{Le32(b, at + 4)} << 32);
}

// Reads exactly as many bytes as the file holds now, so the byte-by-byte checks cover the whole
// saved file and its length.
std::vector<unsigned char> WholeFile(const std::string& path)
{
    return ReadBytes(path, static_cast<std::size_t>(std::filesystem::file_size(path)));
}

// Builds the command that sets the take's format; {16, 2, 48000} gives "set WaveFile bitspersample
// 16 channels 2 samplespersec 48000". The format loops also use it as their trace label.
std::string FormatCommand(const AudioFormat& f)
{
    return "set WaveFile bitspersample " + std::to_string(f.bitsPerSample) + " channels "
        + std::to_string(f.channels) + " samplespersec " + std::to_string(f.samplesPerSecond);
}

// A frame counter that is captured as fast as it can be written, then ends.
class CounterTake : public MciTest {
protected:
    // Only 8-bit mono gives odd data, 30001 bytes; 16-bit mono and 8-bit stereo give 60002 bytes,
    // and 16-bit stereo gives 120004.
    static constexpr std::uint64_t kFrames = 30001; // odd: 8-bit mono needs a pad byte

    // The counter runs at Fast pace and ends by itself after kFrames frames, which is what lets
    // RecordTake wait for the capture to end instead of sleeping.
    SignalShape Signal() const override
    {
        SignalShape shape;
        shape.waveform = SignalShape::Waveform::FrameCounter;
        shape.pace = SignalShape::Pace::Fast;
        shape.endAfterFrames = kFrames;
        return shape;
    }

    // Opens WaveFile, records the whole counter and stops.
    void RecordTake(const AudioFormat& format)
    {
        // The order matters: open, set the format before recording, record, wait until the signal
        // has run out, then stop, so the take is complete before any save.
        ASSERT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
        ASSERT_EQ(Send(FormatCommand(format)), 0u);
        ASSERT_EQ(Send("record WaveFile"), 0u);
        ASSERT_TRUE(WaitForCaptureEnd("WaveFile"));
        ASSERT_EQ(Send("stop WaveFile"), 0u);
    }

    // Reads the saved file back and checks three things: the format asked for, exactly kFrames
    // frames, and FirstCounterBreak from frame 0 reporting -1.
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
    // The four formats cover both sample widths and both channel counts.
    for (const AudioFormat format : {AudioFormat{16, 2, 48000}, AudioFormat{16, 1, 22050},
                                     AudioFormat{8, 2, 11025}, AudioFormat{8, 1, 8000}}) {
        SCOPED_TRACE(FormatCommand(format));
        // WaveFile is closed at the end of each round, so each round opens and records a fresh
        // take.
        RecordTake(format);
        // Every round saves under the same name. The file is removed at the end of the round
        // because a save never replaces an existing file.
        const std::string path = (Folder() / "25_1211_1830_00.wav").string();
        ASSERT_EQ(Send("save WaveFile " + path), 0u);
        ASSERT_EQ(Send("close WaveFile"), 0u);

        // The take's layout, byte by byte: RIFF, a JUNK chunk keeping room
        // for a ds64 chunk, fmt with format tag 1, data at byte 80.
        const std::uint64_t data = kFrames * format.BytesPerFrame();
        // A RIFF chunk of odd length is followed by one zero byte. For 8-bit mono, data is 30001,
        // pad is 1 and the file is 80 + 30001 + 1 = 30082 bytes.
        const std::uint64_t pad = data & 1;
        const auto b = WholeFile(path);
        ASSERT_EQ(b.size(), 80 + data + pad) << "the 80-byte header, the data and its pad byte";
        EXPECT_EQ(Tag(b, 0), "RIFF");
        // The RIFF size counts everything after its own 8 bytes: 72 header bytes plus data and
        // pad, so 72 + 30002 = 30074 for 8-bit mono.
        EXPECT_EQ(Le32(b, 4), 72 + data + pad) << "the RIFF size counts the pad byte";
        EXPECT_EQ(Tag(b, 8), "WAVE");
        EXPECT_EQ(Tag(b, 12), "JUNK");
        // A 28-byte JUNK body makes JUNK span bytes 12 to 47, so fmt starts at 48. Its 16-byte
        // body ends at 72, where the data chunk's header places the samples at 80.
        EXPECT_EQ(Le32(b, 16), 28u);
        EXPECT_EQ(Tag(b, 48), "fmt ");
        EXPECT_EQ(Le32(b, 52), 16u);
        EXPECT_EQ(Le16(b, 56), 1u) << "format tag PCM";
        EXPECT_EQ(Le16(b, 58), static_cast<unsigned>(format.channels));
        EXPECT_EQ(Le32(b, 60), format.samplesPerSecond);
        // Byte rate and block alignment follow from the format: 16-bit stereo at 48000 Hz gives 4
        // bytes per frame and 192000 bytes per second.
        EXPECT_EQ(Le32(b, 64), format.BytesPerSecond());
        EXPECT_EQ(Le16(b, 68), format.BytesPerFrame());
        EXPECT_EQ(Le16(b, 70), static_cast<unsigned>(format.bitsPerSample));
        EXPECT_EQ(Tag(b, 72), "data");
        EXPECT_EQ(Le32(b, 76), data);
        if (pad) {
            EXPECT_EQ(b.back(), 0) << "the pad byte";
        }
        // The counter's bytes are stored as they are (8-bit PCM unsigned,
        // 16-bit signed little-endian).
        EXPECT_EQ(b[80], 0);
        // The second frame's first byte holds the counter value 1, either as the 8-bit sample or
        // as the low byte of the 16-bit one; at 16-bit stereo that byte is 84.
        EXPECT_EQ(b[80 + format.BytesPerFrame()], 1);
        const auto wav = ReadWav(path);
        ASSERT_TRUE(wav);
        // libsndfile must read the file as plain WAV, not RF64, since this data fits the 32-bit
        // sizes.
        EXPECT_EQ(wav->libsndfileFormat & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
        ExpectWholeCounter(path, format);
        std::filesystem::remove(path);
    }
}

TEST_F(CounterTake, RecordingAgainContinuesTheTake)
{
    const AudioFormat format{16, 1, 8000};
    RecordTake(format);
    // A second record after stop, on the same open take, must add to it. The saved file holds both
    // runs, 2 × 30001 = 60002 frames, and FirstCounterBreak still reports -1.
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
    // Saving after the input ended on its own must give the whole counter, with nothing lost at
    // its end.
    ASSERT_EQ(Send("save WaveFile " + path), 0u);
    ExpectWholeCounter(path, format);
}

TEST_F(CounterTake, ASaveNeverReplacesAFileOfItsName)
{
    const AudioFormat format{16, 1, 8000};
    const std::string path = (Folder() / "same.wav").string();
    // The older file holds the 13 bytes of this text, and after the refused save its size must
    // still be 13.
    std::ofstream(path) << "an older file";
    RecordTake(format);
    // The name is taken, so the save is refused rather than overwriting.
    EXPECT_EQ(Send("save WaveFile " + path), kMciErrCannotWrite);
    EXPECT_EQ(ReadBytes(path, 100).size(), 13u) << "the older file is untouched";
    const std::string fresh = (Folder() / "fresh.wav").string();
    // The refusal must not drop the take: a save under a free name right afterwards succeeds.
    ASSERT_EQ(Send("save WaveFile " + fresh), 0u) << "the take waits for another try";
    // Saving again under the name just written is refused as well.
    EXPECT_EQ(Send("save  WaveFile " + fresh), kMciErrCannotWrite) << "nor is its own earlier save replaced";
    ExpectWholeCounter(fresh, format);
    // Only same.wav and fresh.wav are present: neither refused save left a file.
    EXPECT_EQ(EntriesIn(Folder()), 2u);
}

TEST_F(CounterTake, OfTwoTakesSavedUnderOneNameTheFirstStays)
{
    const AudioFormat format{16, 1, 8000};
    RecordTake(format);
    // Other is a second take open at the same time, in 8-bit mono, so its file would differ from
    // WaveFile's.
    ASSERT_EQ(Send("open new type waveaudio alias Other"), 0u);
    ASSERT_EQ(Send("set Other bitspersample 8 channels 1 samplespersec 8000"), 0u);
    ASSERT_EQ(Send("record Other"), 0u);
    ASSERT_TRUE(WaitForCaptureEnd("Other"));
    ASSERT_EQ(Send("stop Other"), 0u);
    const std::string path = (Folder() / "25_1211_1830_00.wav").string();
    ASSERT_EQ(Send("save WaveFile " + path), 0u);
    // Other's save finds the name taken by WaveFile's file and is refused; the check that follows
    // shows WaveFile's 16-bit content is kept.
    EXPECT_EQ(Send("save Other " + path), kMciErrCannotWrite);
    ExpectWholeCounter(path, format);
    EXPECT_EQ(EntriesIn(Folder()), 1u);
}

// A file-size limit fails writes exactly as a full disk does.
class FileSizeLimit {
public:
    // Lowers only the soft limit on the size of any file this process writes, keeping the hard
    // limit. RLIMIT_FSIZE applies to the whole process, so writes from capture threads are held to
    // it too.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limits saved on construction, so the lower limit lasts only for the object's
    // scope.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    // The limits in force before construction.
    rlimit saved_{};
};

TEST_F(CounterTake, EveryFailedSaveLeavesNothingAndKeepsTheTake)
{
    const AudioFormat format{16, 2, 48000};
    RecordTake(format);
    const std::filesystem::path f = Folder();
    // A folder named taken.wav covers the case where the target is a folder, and sub is a folder
    // that must stay empty. These two are the folder's only entries, which is what each case
    // checks.
    std::filesystem::create_directory(f / "taken.wav");
    std::filesystem::create_directory(f / "sub");
    // Paths are given as the program's callers write them, drive letters and backslashes included.
    // HomeSave shows C: mapping to the home folder; here D: must be refused.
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
        // After each refusal the folder must still hold just its two folders, and both must still
        // be empty.
        EXPECT_EQ(Send("save WaveFile " + c.path), kMciErrCannotWrite);
        EXPECT_EQ(EntriesIn(f), 2u);
        EXPECT_TRUE(std::filesystem::is_empty(f / "sub"));
        EXPECT_TRUE(std::filesystem::is_empty(f / "taken.wav"));
    }
    // (A full disk fails a copy: LinkSaveTest.cpp. Here, on the cache's file
    // system, the take is linked and needs no room.)
    if (geteuid() != 0) {
        SCOPED_TRACE("no permission");
        // With read and search but no write permission, no file can be created in sub.
        std::filesystem::permissions(f / "sub", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_EQ(Send("save WaveFile " + (f / "sub" / "a.wav").string()), kMciErrCannotWrite);
        // Write permission comes back here because the final save goes into sub.
        std::filesystem::permissions(f / "sub", std::filesystem::perms::owner_all);
        EXPECT_TRUE(std::filesystem::is_empty(f / "sub"));
    }
    // The take is still there for another try.
    const std::string good = (f / "sub" / "a.wav").string();
    // The doubled space in the command must still parse, and the take, having survived every
    // refusal above, saves whole.
    ASSERT_EQ(Send("save  WaveFile " + good), 0u);
    ExpectWholeCounter(good, format);
}

TEST_F(CounterTake, AFullDiskEndsCaptureAndKeepsWhatWasWritten)
{
    const AudioFormat format{16, 2, 48000};
    ASSERT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
    ASSERT_EQ(Send(FormatCommand(format)), 0u);
    {
        // The limit is 80 header bytes plus 20000 frames of 4 bytes (16-bit stereo), 80080 bytes.
        // A write past frame 20000 fails as a full disk would, and the capture must end there.
        FileSizeLimit limit(80 + 4 * 20000);
        ASSERT_EQ(Send("record WaveFile"), 0u);
        ASSERT_TRUE(WaitForCaptureEnd("WaveFile"));
        ASSERT_EQ(Send("stop WaveFile"), 0u);
    }
    // The limit was lifted when its scope ended, so the save itself runs without it.
    const std::string path = (Folder() / "full.wav").string();
    ASSERT_EQ(Send("save WaveFile " + path), 0u);
    const auto wav = ReadWav(path);
    ASSERT_TRUE(wav);
    // The file holds exactly the 20000 frames that fit, with the counter unbroken up to there.
    EXPECT_EQ(wav->frames, 20000);
    EXPECT_EQ(FirstCounterBreak(*wav, 0), -1);
}

TEST(WavContainer, TheClassicFormEndsWhereItsSizeFieldsWouldOverflow)
{
    // The RIFF size counts the 72 header bytes after it, the data and its pad byte.
    const std::uint64_t largest = std::numeric_limits<std::uint32_t>::max() - 72 - 1; // even
    // largest is 4294967295 - 73 = 4294967222, and its RIFF size, 72 + 4294967222 = 4294967294,
    // still fits in 32 bits.
    EXPECT_EQ(nivora::mci::ContainerFor(0), nivora::mci::WavContainer::Classic);
    EXPECT_EQ(nivora::mci::ContainerFor(largest), nivora::mci::WavContainer::Classic);
    // 4294967223 is odd, so data plus pad is 4294967224 and the RIFF size reaches 4294967296, one
    // past the largest 32-bit value.
    EXPECT_EQ(nivora::mci::ContainerFor(largest + 1), nivora::mci::WavContainer::Rf64) << "odd: its pad byte overflows";
    // This size is even, but 72 + 4294967224 = 4294967296 overflows as well.
    EXPECT_EQ(nivora::mci::ContainerFor(largest + 2), nivora::mci::WavContainer::Rf64);
    // 6 GiB, far beyond any 32-bit size.
    EXPECT_EQ(nivora::mci::ContainerFor(std::uint64_t{6} << 30), nivora::mci::WavContainer::Rf64);
}

// SaveTakeAs itself, on a take made here: a byte counter of the length asked.
class DirectSave : public MciTest {
protected:
    // Creates a take in `format` and appends `frames` frames of bytes i * 7 + 3 mod 256 (3, 10,
    // 17, …), so a missing, doubled or shifted byte shows up in a comparison. If Create fails, it
    // returns the empty pointer for the caller's ASSERT.
    std::unique_ptr<TakeFile> MakeTake(const AudioFormat& format, std::size_t frames)
    {
        std::string why;
        auto take = TakeFile::Create(format, why);
        EXPECT_TRUE(take) << why;
        if (!take)
            return take;
        std::vector<std::byte> data(frames * format.BytesPerFrame());
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::byte>(i * 7 + 3);
        EXPECT_TRUE(take->Append(data.data(), frames));
        // The header is brought up to date after the append and before any save.
        EXPECT_TRUE(take->UpdateHeader());
        return take;
    }

    // Passes the container explicitly, so a test can pick Classic or Rf64 whatever the size. Where
    // this file calls the overload without a container, it expects the classic layout.
    static bool Save(const TakeFile& take, std::uint64_t dataBytes, const std::string& path,
                     nivora::mci::WavContainer container, std::string& why)
    {
        return nivora::mci::SaveTakeAs(take, dataBytes, path, container, why);
    }
};

TEST_F(DirectSave, AnRf64FileCarriesTheSixtyFourBitSizes)
{
    for (const AudioFormat format : {AudioFormat{16, 2, 48000}, AudioFormat{16, 1, 22050},
                                     AudioFormat{8, 2, 11025}, AudioFormat{8, 1, 8000}}) {
        SCOPED_TRACE(FormatCommand(format));
        constexpr std::size_t kTakeFrames = 1001; // odd: 8-bit mono needs a pad byte
        const auto take = MakeTake(format, kTakeFrames);
        ASSERT_TRUE(take);
        const std::string path = (Folder() / "large.wav").string();
        std::string why;
        // The take is saved as RF64 although it is tiny, so the 64-bit layout is checked without a
        // huge file.
        ASSERT_TRUE(Save(*take, take->DataBytes(), path, nivora::mci::WavContainer::Rf64, why)) << why;

        const std::uint64_t data = kTakeFrames * format.BytesPerFrame();
        const std::uint64_t pad = data & 1;
        const auto b = WholeFile(path);
        ASSERT_GE(b.size(), 80u);
        EXPECT_EQ(Tag(b, 0), "RF64");
        // RF64 puts 0xFFFFFFFF in the 32-bit size fields and the real sizes in ds64: the RIFF size
        // at 20, the data size at 28 and the sample frames at 36.
        EXPECT_EQ(Le32(b, 4), 0xFFFFFFFFu) << "the size is in ds64";
        EXPECT_EQ(Tag(b, 8), "WAVE");
        ASSERT_EQ(Tag(b, 12), "ds64");
        ASSERT_GE(Le32(b, 16), 28u);
        // For 8-bit mono there are 1001 data bytes plus a pad byte, and the 64-bit RIFF size is
        // everything after the first 8 bytes.
        EXPECT_EQ(Le64(b, 20), b.size() - 8) << "RF64 size, the pad byte counted";
        EXPECT_EQ(Le64(b, 28), data) << "data size";
        EXPECT_EQ(Le64(b, 36), kTakeFrames) << "sample frames";
        // fmt follows ds64's 8-byte header and body, so its offset is 12 + 8 + the ds64 size; a
        // 28-byte ds64 puts it at 48.
        const std::size_t fmt = 20 + Le32(b, 16);
        ASSERT_EQ(Tag(b, fmt), "fmt ");
        const std::size_t fmtBytes = Le32(b, fmt + 4);
        ASSERT_GE(fmtBytes, 16u);
        const unsigned tag = Le16(b, fmt + 8);
        // In the extensible form, the first two bytes of the subformat GUID sit 24 bytes into the
        // fmt body and hold the format code.
        if (tag == 0xFFFE) { // WAVE_FORMAT_EXTENSIBLE: the subformat GUID says PCM
            ASSERT_GE(fmtBytes, 40u);
            EXPECT_EQ(Le16(b, fmt + 8 + 24), 1u);
        } else {
            EXPECT_EQ(tag, 1u) << "PCM";
        }
        EXPECT_EQ(Le16(b, fmt + 10), static_cast<unsigned>(format.channels));
        EXPECT_EQ(Le32(b, fmt + 12), format.samplesPerSecond);
        EXPECT_EQ(Le32(b, fmt + 16), format.BytesPerSecond());
        EXPECT_EQ(Le16(b, fmt + 20), format.BytesPerFrame());
        EXPECT_EQ(Le16(b, fmt + 22), static_cast<unsigned>(format.bitsPerSample));
        // The data chunk is expected directly after fmt, and its own 32-bit size also defers to
        // ds64.
        const std::size_t chunk = fmt + 8 + fmtBytes;
        ASSERT_EQ(Tag(b, chunk), "data");
        EXPECT_EQ(Le32(b, chunk + 4), 0xFFFFFFFFu) << "the size is in ds64";
        ASSERT_EQ(b.size(), chunk + 8 + data + pad) << "the data and its pad byte end the file";
        // Every byte must match MakeTake's pattern truncated to 8 bits.
        for (std::size_t i = 0; i < data; ++i) {
            ASSERT_EQ(b[chunk + 8 + i], static_cast<unsigned char>(i * 7 + 3)) << "byte " << i;
        }
        if (pad) {
            EXPECT_EQ(b.back(), 0) << "the pad byte";
        }

        const auto wav = ReadWav(path);
        ASSERT_TRUE(wav);
        // libsndfile must identify the file as RF64 and read back the same format and frame count.
        EXPECT_EQ(wav->libsndfileFormat & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
        EXPECT_EQ(wav->format, format);
        EXPECT_EQ(wav->frames, static_cast<std::int64_t>(kTakeFrames));
        std::filesystem::remove(path);
    }
}

TEST_F(DirectSave, AnEmptyTakeIsAClassicHeaderAlone)
{
    const auto take = MakeTake(AudioFormat{16, 2, 48000}, 0);
    ASSERT_TRUE(take);
    const std::string path = (Folder() / "empty.wav").string();
    std::string why;
    // With no data the file is the 80-byte classic header and nothing else: RIFF size 72, data
    // size 0 and no pad byte.
    ASSERT_TRUE(nivora::mci::SaveTakeAs(*take, 0, path, why)) << why;
    const auto b = WholeFile(path);
    ASSERT_EQ(b.size(), 80u);
    EXPECT_EQ(Le32(b, 4), 72u);
    EXPECT_EQ(Tag(b, 72), "data");
    EXPECT_EQ(Le32(b, 76), 0u);
    const auto wav = ReadWav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->frames, 0);
}

TEST_F(DirectSave, AClassicWavIsNeverWrittenForDataItCannotCount)
{
    // Refused before anything is read or written, whatever the take holds.
    const auto take = MakeTake(AudioFormat{8, 1, 8000}, 100);
    ASSERT_TRUE(take);
    const std::string path = (Folder() / "too large.wav").string();
    // The take is 8-bit mono with 100 frames, so it holds 100 bytes. 4294967223 is the first size
    // ContainerFor sends to Rf64, and 5 GiB overflows outright. If the save read first, it would
    // fail on the short take; the reason and the empty folder show it refused before making
    // anything.
    for (const std::uint64_t data : {std::uint64_t{std::numeric_limits<std::uint32_t>::max() - 72},
                                     std::uint64_t{5} << 30}) {
        std::string why;
        EXPECT_FALSE(Save(*take, data, path, nivora::mci::WavContainer::Classic, why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(EntriesIn(Folder()), 0u);
    }
}

TEST_F(DirectSave, ATakeShorterThanItSaidLeavesNothing)
{
    const auto take = MakeTake(AudioFormat{16, 2, 48000}, 1000);
    ASSERT_TRUE(take);
    for (const auto container : {nivora::mci::WavContainer::Classic, nivora::mci::WavContainer::Rf64}) {
        std::string why;
        // The size claimed is 3 MiB more than the take holds, so reading runs out partway. In both
        // containers the reason must say so and no partly written file may remain.
        EXPECT_FALSE(Save(*take, take->DataBytes() + (std::uint64_t{3} << 20), (Folder() / "short.wav").string(),
                          container, why));
        EXPECT_NE(why.find("cannot read the take"), std::string::npos) << why;
        EXPECT_EQ(EntriesIn(Folder()), 0u);
    }
}

// The pad byte of odd data is the last write (libsndfile's sf_close does not
// even say when that write fails): the save must see it fail anyway.
TEST_F(DirectSave, AFullDiskAtThePadByteLeavesNothing)
{
    // In 8-bit mono, 7001 frames are 7001 bytes, an odd count, so the pad byte is the last byte
    // written.
    const auto take = MakeTake(AudioFormat{8, 1, 8000}, 7001);
    ASSERT_TRUE(take);
    const std::string path = (Folder() / "odd.wav").string();
    for (const auto container : {nivora::mci::WavContainer::Classic, nivora::mci::WavContainer::Rf64}) {
        std::string why;
        bool saved = true;
        {
            // Room for the header and the data, not for the pad byte.
            FileSizeLimit limit(container == nivora::mci::WavContainer::Classic ? 80 + 7001 : 104 + 7001);
            // The classic header is 80 bytes, and the limit allows 104 for the RF64 header; either
            // way the limit stops exactly one byte short, at the pad byte.
            saved = Save(*take, take->DataBytes(), path, container, why);
        }
        EXPECT_FALSE(saved);
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(EntriesIn(Folder()), 0u);
    }
    std::string why;
    // Without the limit the same take saves, at 80 + 7001 + 1 = 7082 bytes, so the failed tries
    // left the take intact.
    ASSERT_TRUE(nivora::mci::SaveTakeAs(*take, take->DataBytes(), path, why)) << why;
    EXPECT_EQ(std::filesystem::file_size(path), 80u + 7001 + 1);
}

// The path of a save, as the program writes it, lands in the home folder.
class HomeSave : public CounterTake {
protected:
    // Points HOME at the test folder once the base fixture has made it, so C: paths land inside
    // that folder.
    void SetUp() override
    {
        CounterTake::SetUp();
        home_.emplace("HOME", Folder().string());
    }
    // HOME is restored before the base fixture tears down.
    void TearDown() override
    {
        home_.reset();
        CounterTake::TearDown();
    }

private:
    std::optional<nivora::test::ScopedEnv> home_;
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
    // Timestamps on both sides of record and of stop bound the real time the take spans.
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
    // One block's duration, blockFrames frames at the take's rate, is allowed as slack in each
    // direction.
    const double buffer = double(SignalShape{}.blockFrames) / format.samplesPerSecond;
    // The take must last at least from record's return to the stop call, and at most from before
    // record to after stop.
    EXPECT_GE(seconds, std::chrono::duration<double>(beforeStop - afterRecord).count() - buffer);
    EXPECT_LE(seconds, std::chrono::duration<double>(afterStop - beforeRecord).count() + buffer);
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_NEAR(nivora::test::ToneFrequency(*wav, channel, 0, wav->frames), 1000.0, 2.0);
        // 0.5/√2 ≈ 0.354 is the RMS of a sine of peak 0.5, checked on both channels.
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
    // The save is sent while recording still runs; it must succeed and hold some frames of the
    // tone.
    ASSERT_EQ(Send("save WaveFile " + path), 0u);
    const auto wav = ReadWav(path);
    ASSERT_TRUE(wav);
    EXPECT_GT(wav->frames, 0);
    EXPECT_NEAR(nivora::test::ToneFrequency(*wav, 0, 0, wav->frames), 1000.0, 5.0);
}

} // namespace
