// Reading settings: integers, strings, defaults, the 4095-byte cut and how
// names are matched.
#include "ProfileFixture.h"

#include <climits>

namespace {

using ProfileRead = ProfileFixture;

struct IntCase {
    const char* stored;
    int expected;
};

// gtest finds this PrintTo by argument lookup, so a failing case shows its stored text and
// expected value instead of raw bytes.
void PrintTo(const IntCase& c, std::ostream* out) { *out << '"' << c.stored << "\" -> " << c.expected; }

class ProfileIntRead : public ProfileFixture, public ::testing::WithParamInterface<IntCase> {};

TEST_P(ProfileIntRead, StoredTextReadsAsItsSignedDecimalPrefix)
{
    WriteRaw(std::string("[Pelnaro_Section]\r\nstart=") + GetParam().stored + "\r\n");
    EXPECT_EQ(ReadInt("Pelnaro_Section", "start"), GetParam().expected) << GetParam().stored;
}

// Blanks before the number are skipped, but a sign must touch the first digit ("- 5" reads 0).
// Reading stops at the first non-digit, full-width digits do not count, and values outside the int
// range clamp to INT_MAX or INT_MIN rather than wrapping, so "4294967295" reads INT_MAX, not -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileIntRead,
    ::testing::Values(IntCase{"70500", 70500}, IntCase{"12abc", 12}, IntCase{"abc", 0},
                      IntCase{"", 0}, IntCase{"-5", -5}, IntCase{"+7", 7}, IntCase{"-0", 0},
                      IntCase{"007", 7}, IntCase{"  42", 42}, IntCase{"\t-3", -3},
                      IntCase{"+", 0}, IntCase{"- 5", 0}, IntCase{"1 2", 1}, IntCase{"0x1F", 0},
                      IntCase{"１２", 0}, IntCase{"2147483647", INT_MAX},
                      IntCase{"2147483648", INT_MAX}, IntCase{"-2147483648", INT_MIN},
                      IntCase{"-2147483649", INT_MIN},
                      IntCase{"99999999999999999999999999", INT_MAX},
                      IntCase{"-99999999999999999999999999", INT_MIN},
                      IntCase{"4294967295", INT_MAX}));

TEST_F(ProfileRead, IntegerDefaultsWhenFileSectionOrKeyIsMissing)
{
    EXPECT_EQ(ReadInt("Pelnaro_Section", "start", 17), 17);  // no file
    WriteRaw("[other]\r\nstart=5\r\n[Pelnaro_Section]\r\nend=6\r\n");
    EXPECT_EQ(ReadInt("missing", "start", -4), -4);
    EXPECT_EQ(ReadInt("Pelnaro_Section", "start", 23), 23);
    EXPECT_EQ(ReadInt("Pelnaro_Section", "end", 23), 6);
}

TEST_F(ProfileRead, StringDefaultsWhenFileSectionOrKeyIsMissing)
{
    EXPECT_EQ(ReadString("pelnaro_section", "pass", "c:\\"), "c:\\");  // no file
    WriteRaw("[pelnaro_section]\r\nsprate=44100\r\n");
    EXPECT_EQ(ReadString("pelnaro_section", "channels", "モノラル"), "モノラル");
    EXPECT_EQ(ReadString("nowhere", "sprate", "11025"), "11025");
    // A null default reads back as an empty string, not as the "<default>" text the helper would
    // otherwise use.
    EXPECT_EQ(ReadString("pelnaro_section", "bitrate", nullptr), "");
    EXPECT_EQ(ReadString("pelnaro_section", "sprate", "11025"), "44100");
}

TEST_F(ProfileRead, NullNamesGiveTheDefault)
{
    WriteRaw("[s]\r\nk=v\r\n");
    EXPECT_EQ(ReadString(nullptr, "k", "d"), "d");
    EXPECT_EQ(ReadString("s", nullptr, "d"), "d");
    EXPECT_EQ(ReadInt(nullptr, "k", 3), 3);
}

TEST_F(ProfileRead, SectionAndKeyNamesMatchWithoutRegardToCaseOrBlanks)
{
    // The blanks around " Start " are dropped before matching, and matching ignores case in both
    // section and key names.
    WriteRaw("[pelnaro_section]\r\n Start =70500\r\nPASS=d:\\x\r\n");
    EXPECT_EQ(ReadInt("Pelnaro_Section", "start"), 70500);
    EXPECT_EQ(ReadString("PELNARO_SECTION", "pass"), "d:\\x");
    // A name that is only a prefix of the header's name does not match.
    EXPECT_EQ(ReadString("pelnaro_sectio", "pass"), "<default>");
}

TEST_F(ProfileRead, ValueIsEverythingAfterTheFirstEqualsSignByteForByte)
{
    // Only the first '=' splits the line: the value keeps its own '=', its brackets and its outer
    // blanks, and a bare LF also ends a line.
    WriteRaw("[s]\r\nk= a=b [c] \r\nempty=\r\nlf=only\n");
    EXPECT_EQ(ReadString("s", "k"), " a=b [c] ");
    EXPECT_EQ(ReadString("s", "empty"), "");
    EXPECT_EQ(ReadString("s", "lf"), "only");
}

TEST_F(ProfileRead, FirstSectionAndFirstKeyOfANameWin)
{
    // The later "[S]" header has the same name but is never searched, so a key found only under it
    // reads as the default.
    WriteRaw("[s]\r\nk=one\r\nk=two\r\n[S]\r\nk=three\r\nonlylater=4\r\n");
    EXPECT_EQ(ReadString("s", "k"), "one");
    EXPECT_EQ(ReadString("s", "onlylater"), "<default>");
}

TEST_F(ProfileRead, LinesOutsideAnySectionAndWithoutEqualsAreIgnored)
{
    // The key line before the first header belongs to no section, and neither it nor the ';' line
    // supplies the value of k.
    WriteRaw("k=orphan\r\n[s]\r\njust text\r\n; k=comment-like\r\nk=real\r\n");
    EXPECT_EQ(ReadString("s", "k"), "real");
}

struct CutCase {
    const char* name;
    std::string value;
    std::string expected;
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class ProfileCut : public ProfileFixture, public ::testing::WithParamInterface<CutCase> {};

TEST_P(ProfileCut, LongValueIsCutAt4095BytesNeverInsideACharacter)
{
    WriteRaw("[s]\r\nk=" + GetParam().value + "\r\n");
    EXPECT_EQ(ReadString("s", "k"), GetParam().expected);
}

// kA alone fills the 4095-byte limit exactly, so each case below overruns it by a known number of
// bytes.
const std::string kA(4095, 'a');
const std::string kHiragana = "あ";  // three bytes in UTF-8

// In CharacterEndsAtTheLimit, 4092 + 3 = 4095 bytes fits. In StraddlesByOne, 4093 + 3 = 4096, so
// the whole character is dropped. The emoji case is 4093 + 4 bytes. AllMultiByte keeps 1365
// characters, because 1365 × 3 = 4095.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileCut,
    ::testing::Values(
        CutCase{"ExactlyFits", kA, kA},
        CutCase{"AsciiOneOver", kA + "b", kA},
        CutCase{"AsciiFarOver", kA + std::string(100000, 'b'), kA},
        CutCase{"CharacterEndsAtTheLimit", kA.substr(3) + kHiragana + "z", kA.substr(3) + kHiragana},
        CutCase{"CharacterStraddlesByOne", kA.substr(2) + kHiragana, kA.substr(2)},
        CutCase{"CharacterStraddlesByTwo", kA.substr(1) + kHiragana, kA.substr(1)},
        CutCase{"FourByteCharacterStraddles", kA.substr(2) + "😀", kA.substr(2)},
        CutCase{"AllMultiByte", [] { std::string s; for (int i = 0; i < 2000; ++i) s += kHiragana; return s; }(),
                [] { std::string s; for (int i = 0; i < 1365; ++i) s += kHiragana; return s; }()}),
    [](const auto& info) { return std::string(info.param.name); });

// A smaller buffer moves the same cut: the limit becomes the size minus one byte for the
// terminator.
TEST_F(ProfileRead, SmallBufferCutsTheSameWay)
{
    WriteRaw("[s]\r\nk=aあb\r\n");
    EXPECT_EQ(ReadString("s", "k", "", 4), "a");     // room for 3 bytes: "あ" needs 4
    EXPECT_EQ(ReadString("s", "k", "", 5), "aあ");
    // Size 1 leaves room only for the terminator.
    EXPECT_EQ(ReadString("s", "k", "", 1), "");
    EXPECT_EQ(ReadString("s", "missing", "xyあ", 4), "xy");  // the default too
}

TEST_F(ProfileRead, NoBufferOrZeroSizeWritesNothing)
{
    WriteRaw("[s]\r\nk=v\r\n");
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // With size 0 nothing is written, not even a terminator, and the result is 0.
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buffer, 0, kFile), 0u);
    EXPECT_EQ(buffer[0], 'x');
    // A null buffer also gives 0, even though the size claims room for ten bytes.
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", nullptr, 10, kFile), 0u);
}

TEST_F(ProfileRead, ReturnsTheNumberOfBytesCopied)
{
    WriteRaw("[s]\r\nk=モノラル\r\n");
    char buffer[64];
    // The count is in bytes, not characters: four characters of three bytes each make 12, and the
    // terminator is not counted.
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buffer, sizeof buffer, kFile), 12u);
    EXPECT_STREQ(buffer, "モノラル");
}

} // namespace
