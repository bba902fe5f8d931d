// The headers of a take file, checked byte by byte where the layout is fixed
// and through libsndfile where it matters that other programs can read the
// file. The saved WAV files (written by libsndfile) are checked in
// tests/platform/mci/SaveTest.cpp.
#include "platform/audio/WavLayout.h"
#include "tests/support/WavCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using namespace nivora::audio;
using nivora::test::Le16;
using nivora::test::Le32;

// Copies a header held as std::byte into unsigned chars, so that Tag, Le16 and Le32 can index it
// at fixed offsets.
std::vector<unsigned char> Bytes(const auto& header)
{
    std::vector<unsigned char> v;
    for (const std::byte b : header)
        v.push_back(static_cast<unsigned char>(b));
    return v;
}

// Reads the four-character chunk id at offset `at`; the caller keeps at + 4 within the vector.
std::string Tag(const std::vector<unsigned char>& b, std::size_t at)
{
    return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

// Writes the header and then the data into the temp directory under `name`, truncating any earlier
// file. The stream is closed when it goes out of scope, so the bytes are flushed before a caller
// opens the returned path.
std::string WriteFile(const std::string& name, const auto& header, const std::vector<unsigned char>& data)
{
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return path;
}

// An 80-byte layout: RIFF at 0, a 28-byte zeroed JUNK chunk at 12 that holds room for 64-bit
// sizes, fmt at 48, data at 72. The RIFF size counts everything after its own 8 bytes: 80 - 8 +
// 1000 = 1072.
TEST(WavLayout, GrowingHeaderIsPcmWithRoomForTheSixtyFourBitSizes)
{
    const AudioFormat format{16, 2, 44100};
    const auto b = Bytes(MakeGrowingHeader(format, 1000));
    ASSERT_EQ(b.size(), 80u);
    EXPECT_EQ(Tag(b, 0), "RIFF");
    EXPECT_EQ(Le32(b, 4), 72u + 1000u);
    EXPECT_EQ(Tag(b, 8), "WAVE");
    EXPECT_EQ(Tag(b, 12), "JUNK");
    EXPECT_EQ(Le32(b, 16), 28u);
    for (std::size_t i = 20; i < 48; ++i)
        EXPECT_EQ(b[i], 0u) << "byte " << i;
    EXPECT_EQ(Tag(b, 48), "fmt ");
    EXPECT_EQ(Le32(b, 52), 16u);
    EXPECT_EQ(Le16(b, 56), 1u); // PCM
    EXPECT_EQ(Le16(b, 58), 2u);
    EXPECT_EQ(Le32(b, 60), 44100u);
    // Byte rate is the rate times the block align: 2 channels of 16 bits make 4 bytes, so 44100 ×
    // 4.
    EXPECT_EQ(Le32(b, 64), 44100u * 4);
    EXPECT_EQ(Le16(b, 68), 4u);
    EXPECT_EQ(Le16(b, 70), 16u);
    EXPECT_EQ(Tag(b, 72), "data");
    EXPECT_EQ(Le32(b, 76), 1000u);
}

// Seven data bytes are padded to eight in the RIFF size, 72 + 8. The data chunk still states 7.
TEST(WavLayout, OddDataIsCountedWithItsPadByte)
{
    const auto b = Bytes(MakeGrowingHeader(AudioFormat{8, 1, 8000}, 7));
    EXPECT_EQ(Le32(b, 4), 72u + 8u);
    EXPECT_EQ(Le32(b, 76), 7u);
}

// 5 GiB + 4 bytes does not fit in 32 bits, so both 32-bit sizes read 0xFFFFFFFF and ds64 holds the
// real ones. Those are the RIFF size (data + 72), the data size and the frame count, data / 4 at 4
// bytes per stereo 16-bit frame.
TEST(WavLayout, Rf64HeaderCarriesTheSixtyFourBitSizes)
{
    const std::uint64_t data = (std::uint64_t{5} << 30) + 4;
    const auto b = Bytes(MakeRf64Header(AudioFormat{16, 2, 48000}, data));
    ASSERT_EQ(b.size(), 80u);
    EXPECT_EQ(Tag(b, 0), "RF64");
    EXPECT_EQ(Le32(b, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Tag(b, 12), "ds64");
    // Joins two little-endian 32-bit halves into one 64-bit value, low half first.
    const auto le64 = [&](std::size_t at) { return Le32(b, at) | (std::uint64_t{Le32(b, at + 4)} << 32); };
    EXPECT_EQ(le64(20), data + 72);
    EXPECT_EQ(le64(28), data);
    EXPECT_EQ(le64(36), data / 4);
    EXPECT_EQ(Tag(b, 48), "fmt ");
    EXPECT_EQ(Tag(b, 72), "data");
    EXPECT_EQ(Le32(b, 76), 0xFFFFFFFFu);
}

// Every header must open in another program with the frames it announces.
TEST(WavLayout, EveryLayoutReadsBackWithItsFrames)
{
    // 100 mono 16-bit frames, little-endian, with low byte i and high byte 0, so frame 99 reads
    // back as 99.
    const AudioFormat format{16, 1, 8000};
    std::vector<unsigned char> data;
    for (int i = 0; i < 100; ++i) {
        data.push_back(static_cast<unsigned char>(i));
        data.push_back(0);
    }
    const struct {
        const char* name;
        std::string path;
        int container;
    } cases[] = {
        {"growing", WriteFile("nivora-layout-growing.wav", MakeGrowingHeader(format, data.size()), data), SF_FORMAT_WAV},
        {"rf64", WriteFile("nivora-layout-rf64.wav", MakeRf64Header(format, data.size()), data), SF_FORMAT_RF64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto wav = nivora::test::ReadWav(c.path);
        ASSERT_TRUE(wav);
        // Masks libsndfile's format down to its container type, telling plain WAV from RF64.
        EXPECT_EQ(wav->libsndfileFormat & SF_FORMAT_TYPEMASK, c.container);
        EXPECT_EQ(wav->format, format);
        ASSERT_EQ(wav->frames, 100);
        EXPECT_EQ(wav->samples[99], 99);
        std::remove(c.path.c_str());
    }
}

// 2^31 data bytes still fit a RIFF header, while 2^32 do not, so that header is written as RF64.
TEST(WavLayout, GrowingHeaderTurnsIntoRf64WhenTheTakeOutgrowsRiff)
{
    const AudioFormat format{16, 2, 48000};
    EXPECT_EQ(Tag(Bytes(MakeGrowingHeader(format, std::uint64_t{1} << 31)), 0), "RIFF");
    EXPECT_EQ(Tag(Bytes(MakeGrowingHeader(format, std::uint64_t{1} << 32)), 0), "RF64");
}

// A take's header read back gives its format and its data, in both forms.
TEST(WavLayout, AGrowingHeaderReadsBackAsItWasWritten)
{
    // The cases cover empty data, a small size, the largest RIFF case used here, and two RF64
    // sizes. Each one goes through MakeGrowingHeader and comes back through ReadGrowingHeader.
    const struct {
        AudioFormat format;
        std::uint64_t data;
    } cases[] = {
        {{8, 1, 11025}, 0},
        {{8, 1, 11025}, 12345},
        {{16, 2, 44100}, std::uint64_t{1} << 31},
        {{16, 2, 48000}, (std::uint64_t{4} << 30) + 4000}, // RF64
        {{16, 1, 96000}, std::uint64_t{1} << 40},          // RF64
    };
    for (const auto& c : cases) {
        const auto facts = ReadGrowingHeader(MakeGrowingHeader(c.format, c.data));
        ASSERT_TRUE(facts) << c.data;
        EXPECT_EQ(facts->format, c.format) << c.data;
        EXPECT_EQ(facts->dataBytes, c.data);
    }
}

// Each case changes one byte of a valid header: a chunk id, or the format tag, channels, block
// align or bit depth in fmt. Reading the unchanged header first shows that each failure comes from
// the changed byte.
TEST(WavLayout, BytesThatAreNoTakesHeaderReadAsNone)
{
    const auto good = MakeGrowingHeader(AudioFormat{16, 2, 44100}, 1000);
    const struct {
        const char* name;
        std::size_t at;
        std::byte value;
    } spoilt[] = {
        {"not RIFF", 0, std::byte{'X'}},
        {"not WAVE", 8, std::byte{'X'}},
        {"no JUNK or ds64", 12, std::byte{'X'}},
        {"not PCM", 56, std::byte{3}},
        {"three channels", 58, std::byte{3}},
        {"24-bit samples", 70, std::byte{24}},
        {"frame size that does not fit", 68, std::byte{3}},
        {"no data chunk", 72, std::byte{'X'}},
    };
    ASSERT_TRUE(ReadGrowingHeader(good));
    for (const auto& c : spoilt) {
        // A fresh copy for each case, so only one byte differs from the valid header.
        auto header = good;
        header[c.at] = c.value;
        EXPECT_FALSE(ReadGrowingHeader(header)) << c.name;
    }
    EXPECT_FALSE(ReadGrowingHeader(Rf64Header{})) << "zeros";
}

} // namespace
