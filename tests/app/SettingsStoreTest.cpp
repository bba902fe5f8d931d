// The settings store: sections, keys, defaults, write order and the packing
// of a time of day, through the test application's real settings file.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <tuple>

#include "app/SettingsStore.h"
#include "tests/support/GuiTest.h"

namespace {

// Hour, minute and second, comparable and printable by the test framework.
std::tuple<int, int, int> Fields(const TimeOfDay& t)
{
    return {t.hour, t.minute, t.second};
}

// Reads the whole settings file in binary mode, so each CR LF pair is compared byte for byte; when
// no file exists the stream reads nothing and the result is empty.
std::string ProfileBytes()
{
    std::ifstream in(nivora::test::ProfilePath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SettingsStore : public ::testing::Test {
protected:
    // Removing the file before and after each test means every test starts with no settings file,
    // which the default tests rely on, and leaves none behind for the next.
    void SetUp() override { nivora::test::RemoveProfile(); }
    void TearDown() override { nivora::test::RemoveProfile(); }

    // The start 7:05:00 packs to 70500 and the end 23:59:59 to 235959, the values kExampleFile
    // expects.
    static void WriteExample()
    {
        WriteSettings("c:\\rec", ArmedSchedule{{7, 5, 0}, {23, 59, 59}}, "44100", "16", "ステレオ");
    }
};

// The section header, then one key per line in write order (pass, start, end, sprate, bitrate,
// channels), each line ending in CR LF.
const char* const kExampleFile = "[Pelnaro_Section]\r\n"
                                 "pass=c:\\rec\r\n"
                                 "start=70500\r\n"
                                 "end=235959\r\n"
                                 "sprate=44100\r\n"
                                 "bitrate=16\r\n"
                                 "channels=ステレオ\r\n";

TEST_F(SettingsStore, FirstWriteCreatesSevenCrLfLinesInWriteOrder)
{
    WriteExample();
    EXPECT_EQ(ProfileBytes(), kExampleFile);
}

TEST_F(SettingsStore, EveryLaterWriteReplacesTheSameSixLines)
{
    WriteExample();
    // An end hour of -1 is written as is: -1 * 10000 gives end=-10000, with no range check; the
    // six lines are replaced in place, with no second section.
    WriteSettings("/home/me/takes", ArmedSchedule{{0, 0, 5}, {-1, 0, 0}}, "8000", "8", "モノラル");
    EXPECT_EQ(ProfileBytes(), "[Pelnaro_Section]\r\n"
                              "pass=/home/me/takes\r\n"
                              "start=5\r\n"
                              "end=-10000\r\n"
                              "sprate=8000\r\n"
                              "bitrate=8\r\n"
                              "channels=モノラル\r\n");
}

TEST_F(SettingsStore, WhatIsWrittenReadsBack)
{
    // A trailing space, non-ASCII folder text and a rate with letters come back unchanged, so
    // texts are neither trimmed nor validated.
    WriteSettings("d:\\録音 folder ", ArmedSchedule{{23, 59, 59}, {0, 0, 0}}, "44100Hz", "16",
                  "typed by hand");
    EXPECT_EQ(Fields(ReadStartTime()), Fields({23, 59, 59}));
    EXPECT_EQ(Fields(ReadEndTime()), Fields({0, 0, 0}));
    EXPECT_EQ(ReadFolder(), "d:\\録音 folder ");
    EXPECT_EQ(ReadRate(), "44100Hz");
    EXPECT_EQ(ReadBits(), "16");
    EXPECT_EQ(ReadChannels(), "typed by hand");
}

TEST_F(SettingsStore, DefaultsWithNoFile)
{
    EXPECT_EQ(Fields(ReadStartTime()), Fields({0, 0, 0}));
    EXPECT_EQ(Fields(ReadEndTime()), Fields({0, 0, 0}));
    EXPECT_EQ(ReadFolder(), "c:\\");
    EXPECT_EQ(ReadRate(), "11025");
    EXPECT_EQ(ReadBits(), "8");
    EXPECT_EQ(ReadChannels(), "モノラル");
}

TEST_F(SettingsStore, DefaultsForKeysMissingFromAnExistingFile)
{
    // end=10203 unpacks to 1:02:03; the pass key under [other] is ignored because only the named
    // section is read, so the folder stays at its default.
    nivora::test::WriteProfileBytes("[Pelnaro_Section]\r\nend=10203\r\n[other]\r\npass=elsewhere\r\n");
    EXPECT_EQ(Fields(ReadStartTime()), Fields({0, 0, 0}));
    EXPECT_EQ(Fields(ReadEndTime()), Fields({1, 2, 3}));
    EXPECT_EQ(ReadFolder(), "c:\\");
}

TEST_F(SettingsStore, MixedCaseHeaderIsReadAndWrittenIntoWithoutASecondSection)
{
    // The header is matched without regard to case.
    nivora::test::WriteProfileBytes("[PELNARO_section]\r\npass=e:\\old\r\nstart=10000\r\nchannels=ステレオ\r\n");
    EXPECT_EQ(ReadFolder(), "e:\\old");
    EXPECT_EQ(Fields(ReadStartTime()), Fields({1, 0, 0}));
    EXPECT_EQ(ReadChannels(), "ステレオ");

    // Existing keys are overwritten where they stand and the header keeps its spelling; the keys
    // that were missing (end, sprate, bitrate) are appended after the last existing line, in write
    // order.
    WriteExample();
    EXPECT_EQ(ProfileBytes(), "[PELNARO_section]\r\n"
                              "pass=c:\\rec\r\n"
                              "start=70500\r\n"
                              "channels=ステレオ\r\n"
                              "end=235959\r\n"
                              "sprate=44100\r\n"
                              "bitrate=16\r\n");
}

TEST_F(SettingsStore, TimeThatDoesNotBeginWithANumberReadsAsZero)
{
    // Only a leading number is read: "12abc" gives 12, which is 0:00:12, and "abc" gives 0.
    nivora::test::WriteProfileBytes("[Pelnaro_Section]\r\nstart=12abc\r\nend=abc\r\n");
    EXPECT_EQ(Fields(ReadStartTime()), Fields({0, 0, 12}));
    EXPECT_EQ(Fields(ReadEndTime()), Fields({0, 0, 0}));
}

TEST_F(SettingsStore, LongTextsAreCutAt4095BytesNeverInsideACharacter)
{
    const std::string ascii(5000, 'f');
    // In UTF-8 each of these katakana takes three bytes, so the first one would occupy bytes 4095
    // to 4097; the cut at 4095 drops it whole and leaves the 4094 'r's.
    const std::string straddling = std::string(4094, 'r') + "ステレオ";
    nivora::test::WriteProfileBytes("[Pelnaro_Section]\r\npass=" + ascii + "\r\nchannels=" + straddling +
                                "\r\n");
    EXPECT_EQ(ReadFolder(), ascii.substr(0, 4095));
    EXPECT_EQ(ReadChannels(), std::string(4094, 'r'));
}

TEST_F(SettingsStore, CodePage932TextsFromTheOriginalPlatformRead)
{
    nivora::test::WriteProfileBytes("[Pelnaro_Section]\r\n"
                                "pass=c:\\\x98\x5e\x89\xb9\r\n"                     // c:\録音
                                "channels=\x83\x82\x83\x6d\x83\x89\x83\x8b\r\n");   // モノラル
    EXPECT_EQ(ReadFolder(), "c:\\録音");
    EXPECT_EQ(ReadChannels(), "モノラル");
}

// A line break in a text would split the file's line and plant a stray key;
// such a text is not stored, and the other keys are written as usual.
TEST_F(SettingsStore, TextWithALineBreakIsNotStoredAndBreaksNothing)
{
    WriteExample();
    // The folder keeps c:\rec, while start, end and rate take the new values.
    WriteSettings("evil\r\nstart=1", ArmedSchedule{{1, 2, 3}, {4, 5, 6}}, "8000", "8", "モノラル");
    EXPECT_EQ(ReadFolder(), "c:\\rec");
    EXPECT_EQ(Fields(ReadStartTime()), Fields({1, 2, 3}));
    EXPECT_EQ(Fields(ReadEndTime()), Fields({4, 5, 6}));
    EXPECT_EQ(ReadRate(), "8000");
}

struct PackedCase {
    int value;
    TimeOfDay time;
};

void PrintTo(const PackedCase& c, std::ostream* out)
{
    *out << c.value << " = " << c.time.hour << ":" << c.time.minute << ":" << c.time.second;
}

class TimePacking : public ::testing::TestWithParam<PackedCase> {};

// The table's values follow truncating division toward zero: -70500 gives hour -70500/10000 = -7,
// minute (-70500/100)%100 = -5 and second -70500%100 = 0.
TEST_P(TimePacking, UnpacksByTruncatingDivision)
{
    EXPECT_EQ(Fields(UnpackTime(GetParam().value)), Fields(GetParam().time));
}

TEST_P(TimePacking, PacksBackToTheSameValue)
{
    EXPECT_EQ(PackTime(GetParam().time), GetParam().value);
}

// 1234567 unpacks to 123:45:67, so fields are not limited to a clock's ranges; INT_MIN shows the
// negative remainders.
INSTANTIATE_TEST_SUITE_P(Table, TimePacking,
                         ::testing::Values(PackedCase{0, {0, 0, 0}}, PackedCase{5, {0, 0, 5}},
                                           PackedCase{70500, {7, 5, 0}},
                                           PackedCase{235959, {23, 59, 59}},
                                           PackedCase{1234567, {123, 45, 67}},
                                           PackedCase{-1, {0, 0, -1}},
                                           PackedCase{-10000, {-1, 0, 0}},
                                           PackedCase{-70500, {-7, -5, 0}},
                                           PackedCase{INT_MAX, {214748, 36, 47}},
                                           PackedCase{INT_MIN, {-214748, -36, -48}}));

TEST(TimePackingRange, NoRangeCheckWhenPacking)
{
    // Packing is hour*10000 + minute*100 + second: 25*10000 + 70*100 + 5 = 257005.
    EXPECT_EQ(PackTime({25, 70, 5}), 257005);
    EXPECT_EQ(PackTime({0, -1, 0}), -100);
    EXPECT_EQ(PackTime({0, 0, 150}), 150);
}

// Independent model of 32-bit two's-complement wrap-around.
int Wrapped(long long hour, long long minute, long long second)
{
    const long long exact = hour * 10000 + minute * 100 + second;
    // The exact sum is brought into [0, 2^32), and the upper half is then mapped to negative,
    // giving the int that two's-complement wrap-around yields.
    const long long modulo = ((exact % 4294967296LL) + 4294967296LL) % 4294967296LL;
    return static_cast<int>(modulo >= 2147483648LL ? modulo - 4294967296LL : modulo);
}

TEST(TimePackingRange, HugeFieldsWrapAroundInsteadOfOverflowing)
{
    // INT_MAX*10000 = 5000*2^32 - 10000, which wraps to -10000.
    EXPECT_EQ(PackTime({INT_MAX, 0, 0}), -10000);
    const int extremes[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX};
    // All 6^3 = 216 combinations of the extremes are checked against the 64-bit model.
    for (int h : extremes)
        for (int m : extremes)
            for (int s : extremes)
                EXPECT_EQ(PackTime({h, m, s}), Wrapped(h, m, s)) << h << " " << m << " " << s;
}

TEST(TimePackingRange, EveryTimeOfDayAndMoreSurvivesARoundTrip)
{
    // That is 2.5 million round trips, up to 249:99:99; ASSERT stops at the first failure rather
    // than reporting thousands.
    for (int h = 0; h < 250; ++h)
        for (int m = 0; m < 100; ++m)
            for (int s = 0; s < 100; ++s)
                ASSERT_EQ(Fields(UnpackTime(PackTime({h, m, s}))), std::make_tuple(h, m, s));
}

} // namespace
