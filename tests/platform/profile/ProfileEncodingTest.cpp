// Values from files of the original platform are code page 932, ours UTF-8.
#include "ProfileFixture.h"

#include "platform/profile/TextEncoding.h"

namespace {

using nivora::profile::CutUtf8;
using nivora::profile::IsValidUtf8;

using ProfileEncoding = ProfileFixture;

// raw holds the bytes as they stand in the file; utf8 is what ReadString must return.
struct Cp932Case {
    const char* name;
    std::string raw;
    std::string utf8;
};

// Prints only the name, since raw holds bytes that are not text.
void PrintTo(const Cp932Case& c, std::ostream* out) { *out << c.name; }

class ProfileCp932 : public ProfileFixture, public ::testing::WithParamInterface<Cp932Case> {};

TEST_P(ProfileCp932, ValueThatIsNotUtf8ReadsAsCodePage932)
{
    // The file uses CRLF line ends, as a file from the original platform would.
    WriteRaw("[pelnaro_section]\r\nk=" + GetParam().raw + "\r\n");
    EXPECT_EQ(ReadString("pelnaro_section", "k"), GetParam().utf8);
}

// Each byte that cannot be decoded becomes U+FFFD (EF BF BD in UTF-8), including a lead byte left
// without its trail at the end of the value.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileCp932,
    ::testing::Values(
        Cp932Case{"Mono", "\x83\x82\x83\x6d\x83\x89\x83\x8b", "モノラル"},
        Cp932Case{"Stereo", "\x83\x58\x83\x65\x83\x8c\x83\x49", "ステレオ"},
        // The trail byte 0x5C of "ソ" is not a backslash; the real ones stay.
        Cp932Case{"TrailByteLikeABackslash", "c:\\\x98\x5e\x89\xb9\\\x83\x5c", "c:\\録音\\ソ"},
        Cp932Case{"HalfWidthKana", "\xbd\xc3\xda\xb5", "ｽﾃﾚｵ"},
        Cp932Case{"UndecodableBytesBecomeReplacementCharacters", "a\x80z\xff",
                  "a\xEF\xBF\xBDz\xEF\xBF\xBD"},
        Cp932Case{"LeadByteCutOffByTheLineEnd", "ab\x83", "ab\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileEncoding, LongCodePage932ValueIsCutAfterDecoding)
{
    // "x" then 3000 times "あ" (two bytes each in code page 932, three in UTF-8):
    // 1 + 3 * 1364 = 4093 bytes fit in 4095, the next character does not.
    std::string raw = "x";
    std::string expected = "x";
    for (int i = 0; i < 3000; ++i) {
        raw += "\x82\xa0";
        // 1 + 3 × 1365 = 4096 would pass 4095, so the expected value stops after 1364 characters,
        // not after a byte in the middle of one.
        if (i < 1364)
            expected += "あ";
    }
    WriteRaw("[s]\r\nk=" + raw + "\r\n");
    EXPECT_EQ(ReadString("s", "k"), expected);
}

TEST_F(ProfileEncoding, IntegerIgnoresTheEncoding)
{
    // Digits followed by bytes that are not UTF-8 still read as 42, so the integer is taken from
    // the leading digits without decoding the value.
    WriteRaw("[s]\r\nk=42\x83\x82\r\n");
    EXPECT_EQ(ReadInt("s", "k"), 42);
}

struct Utf8Case {
    const char* bytes;
    bool valid;
};

// These cases have no name, so the escaped bytes and the expected verdict identify a failing case.
void PrintTo(const Utf8Case& c, std::ostream* out) { *out << ::testing::PrintToString(std::string(c.bytes)) << (c.valid ? " valid" : " invalid"); }

class Utf8Validity : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validity, StrictUtf8IsRecognised)
{
    EXPECT_EQ(IsValidUtf8(GetParam().bytes), GetParam().valid) << GetParam().bytes;
}

// The invalid cases cover a stray continuation byte, overlong forms, a surrogate, values past
// U+10FFFF, a cut sequence, code page 932 bytes and 0xFF; F4 8F BF BF, the highest code point,
// must still pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Validity,
    ::testing::Values(Utf8Case{"", true}, Utf8Case{"plain", true}, Utf8Case{"モノラル", true},
                      Utf8Case{"\xF0\x9F\x98\x80", true}, Utf8Case{"\xF4\x8F\xBF\xBF", true},
                      Utf8Case{"\x80", false}, Utf8Case{"\xC0\x80", false},
                      Utf8Case{"\xC1\xBF", false}, Utf8Case{"\xE0\x9F\xBF", false},
                      Utf8Case{"\xED\xA0\x80", false}, Utf8Case{"\xF4\x90\x80\x80", false},
                      Utf8Case{"\xF5\x80\x80\x80", false}, Utf8Case{"\xE3\x81", false},
                      Utf8Case{"\x83\x82\x83\x6d", false}, Utf8Case{"a\xFF", false}));

TEST(Utf8Cut, NeverEndsInsideACharacter)
{
    const std::string text = "aあ😀";  // 1 + 3 + 4 bytes
    const std::pair<std::size_t, std::string> cases[] = {
        {0, ""}, {1, "a"}, {2, "a"}, {3, "a"}, {4, "aあ"}, {7, "aあ"}, {8, text}, {100, text}};
    for (const auto& [limit, expected] : cases)
        EXPECT_EQ(CutUtf8(text, limit), expected) << limit;
}

} // namespace
