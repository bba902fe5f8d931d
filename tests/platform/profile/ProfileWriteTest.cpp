// Writing settings: the exact bytes of the file, where keys and sections go,
// and which writes are refused because they could not read back the same.
#include "ProfileFixture.h"

#include <sys/stat.h>

namespace {

using ProfileWrite = ProfileFixture;

// Six writes go into a missing file; the two section spellings match, so every key lands under one
// header.
TEST_F(ProfileWrite, FirstWritesCreateTheFileWithCrLfLinesInWriteOrder)
{
    ASSERT_TRUE(Write("Pelnaro_Section", "pass", "c:\\"));
    ASSERT_TRUE(Write("Pelnaro_Section", "start", "70500"));
    ASSERT_TRUE(Write("Pelnaro_Section", "end", "-10000"));
    ASSERT_TRUE(Write("pelnaro_section", "sprate", "11025"));
    ASSERT_TRUE(Write("pelnaro_section", "bitrate", "8"));
    ASSERT_TRUE(Write("pelnaro_section", "channels", "モノラル"));

    // The header keeps the spelling of the write that created it, and each new key goes after the
    // last one.
    EXPECT_EQ(ReadRaw(), "[Pelnaro_Section]\r\n"
                         "pass=c:\\\r\n"
                         "start=70500\r\n"
                         "end=-10000\r\n"
                         "sprate=11025\r\n"
                         "bitrate=8\r\n"
                         "channels=モノラル\r\n");
}

TEST_F(ProfileWrite, ExistingHeaderKeepsItsCaseAndReceivesNewKeys)
{
    WriteRaw("[PELNARO_section]\r\npass=old\r\n");
    ASSERT_TRUE(Write("Pelnaro_Section", "pass", "new"));
    ASSERT_TRUE(Write("pelnaro_section", "start", "5"));

    // Rewriting pass changes only its value; the upper-case header stays as it was.
    EXPECT_EQ(ReadRaw(), "[PELNARO_section]\r\npass=new\r\nstart=5\r\n");
}

TEST_F(ProfileWrite, ExistingKeyKeepsItsLineAndSpellingAndOnlyTheValueChanges)
{
    WriteRaw("[s]\r\nfirst=1\r\n  PASS = old value\r\nlast=3\r\n");
    ASSERT_TRUE(Write("S", "pass", "x"));

    // The key keeps its leading blanks, its case and the blank before '='; the old value and the
    // blank after '=' are replaced.
    EXPECT_EQ(ReadRaw(), "[s]\r\nfirst=1\r\n  PASS =x\r\nlast=3\r\n");
    EXPECT_EQ(ReadString("s", "pass"), "x");
}

// One placement case: the file before, the section written with key k and value v, and the exact
// file expected after.
struct Placement {
    const char* name;
    const char* before;
    const char* section;
    const char* after;
};

void PrintTo(const Placement& c, std::ostream* out) { *out << c.name; }

class ProfilePlacement : public ProfileFixture, public ::testing::WithParamInterface<Placement> {};

TEST_P(ProfilePlacement, NewKeyOrSectionGoesWhereItBelongs)
{
    WriteRaw(GetParam().before);
    ASSERT_TRUE(Write(GetParam().section, "k", "v"));
    EXPECT_EQ(ReadRaw(), GetParam().after);
    // Each placement must also read back through the API, not only match the expected bytes.
    EXPECT_EQ(ReadString(GetParam().section, "k"), "v");
}

// A new key goes after its section's last key and before any blank lines or the next header. A
// last line without CRLF is completed first. LF-only lines stay as they are while the added line
// gets CRLF. A second header with the same name is left untouched, and keys before any header do
// not form a section.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfilePlacement,
    ::testing::Values(
        Placement{"LastInItsSectionBeforeTheNextHeader", "[a]\r\nx=1\r\n[b]\r\ny=2\r\n", "a",
                  "[a]\r\nx=1\r\nk=v\r\n[b]\r\ny=2\r\n"},
        Placement{"BeforeBlankLinesThatSeparateSections", "[a]\r\nx=1\r\n\r\n[b]\r\n", "a",
                  "[a]\r\nx=1\r\nk=v\r\n\r\n[b]\r\n"},
        Placement{"RightAfterAnEmptySectionsHeader", "[a]\r\n[b]\r\n", "A", "[a]\r\nk=v\r\n[b]\r\n"},
        Placement{"NewSectionAtTheEnd", "[a]\r\nx=1\r\n", "b", "[a]\r\nx=1\r\n[b]\r\nk=v\r\n"},
        Placement{"LastLineWithoutLineEndGetsOne", "[a]\r\nx=1", "a", "[a]\r\nx=1\r\nk=v\r\n"},
        Placement{"LastLineEndingInCrAloneGetsItsLf", "[a]\r\nx=1\r", "a", "[a]\r\nx=1\r\nk=v\r\n"},
        Placement{"NewSectionAfterUnterminatedLine", "[a]\r\nx=1", "b", "[a]\r\nx=1\r\n[b]\r\nk=v\r\n"},
        Placement{"LfOnlyLinesAreLeftAsTheyAre", "[a]\nx=1\n[b]\n", "a", "[a]\nx=1\nk=v\r\n[b]\n"},
        Placement{"OnlyTheFirstOfTwoEqualSectionsIsUsed", "[a]\r\n[b]\r\n[A]\r\n", "a",
                  "[a]\r\nk=v\r\n[b]\r\n[A]\r\n"},
        Placement{"KeysBeforeAnySectionBelongToNone", "k=orphan\r\n", "a",
                  "k=orphan\r\n[a]\r\nk=v\r\n"},
        Placement{"BlanksAroundTheHeaderNameStillMatch", "  [ a ]  \r\n", "a", "  [ a ]  \r\nk=v\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refusal {
    const char* name;
    const char* app;
    const char* key;
    const char* value;
};

void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

class ProfileRefusal : public ProfileFixture, public ::testing::WithParamInterface<Refusal> {};

// Each refused write leaves the file unchanged byte for byte and adds no other entry to the
// folder.
TEST_P(ProfileRefusal, WriteIsRefusedAndTheFileStaysAsItWas)
{
    const std::string before = "[s]\r\nk=keep\r\n";
    WriteRaw(before);
    EXPECT_FALSE(Write(GetParam().app, GetParam().key, GetParam().value));
    EXPECT_EQ(ReadRaw(), before);
    // The folder listing shows that no second file is left beside the settings file.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{kFile});
}

// Refused are: CR or LF anywhere; a section name with ']', '=' or LF; a key with '=', ']' or CR; a
// key that starts with blanks then '[', which would read back as a header; non-UTF-8 value bytes;
// and any null name or value.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRefusal,
    ::testing::Values(Refusal{"ValueWithLf", "s", "k", "two\nlines"},
                      Refusal{"ValueWithCr", "s", "k", "two\rlines"},
                      Refusal{"ValueWithCrLfAndAFakeKey", "s", "k", "x\r\nother=1"},
                      Refusal{"ValueNotUtf8", "s", "k", "\x83\x82\x83\x6d"},
                      Refusal{"SectionWithBracket", "s]x", "k", "v"},
                      Refusal{"SectionWithEquals", "s=x", "k", "v"},
                      Refusal{"SectionWithLf", "s\nx", "k", "v"},
                      Refusal{"KeyWithEquals", "s", "k=x", "v"},
                      Refusal{"KeyWithBracket", "s", "k]", "v"},
                      Refusal{"KeyWithCr", "s", "k\r", "v"},
                      Refusal{"KeyThatWouldReadAsAHeader", "s", " [k", "v"},
                      Refusal{"NullValue", "s", "k", nullptr},
                      Refusal{"NullKey", "s", nullptr, "v"},
                      Refusal{"NullSection", nullptr, "k", "v"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileWrite, RefusedWriteCreatesNoFile)
{
    // Refusal happens before anything touches the disk, so the folder stays empty.
    EXPECT_FALSE(Write("s", "k", "a\nb"));
    EXPECT_TRUE(FolderEntries().empty());
}

TEST_F(ProfileWrite, WhatIsWrittenReadsBackTheSame)
{
    // These values could look like syntax when read back: blanks at the ends, extra '=', brackets,
    // ';', a tab, backslashes and quotes.
    const char* values[] = {"", " leading and trailing ", "a=b=c", "[not a header]", ";x", "\t",
                            "c:\\録音\\ソース", "\"quoted\""};
    for (const char* value : values) {
        // The section " Sec " is written with blanks and read as "sec", and the key is read in
        // another case, so every round must replace the same line for the first match to hold the
        // newest value.
        ASSERT_TRUE(Write(" Sec ", "Key", value)) << value;
        EXPECT_EQ(ReadString("sec", "key"), value);
    }
}

TEST_F(ProfileWrite, CreatesTheSettingsFolderWhenMissing)
{
    const auto nested = m_root / "fresh" / "config";
    // Points the settings folder at two levels that do not exist yet; the write must make both of
    // them.
    setenv("XDG_CONFIG_HOME", nested.c_str(), 1);
    ASSERT_TRUE(Write("s", "k", "v"));
    EXPECT_TRUE(std::filesystem::is_regular_file(nested / kFile));
    EXPECT_EQ(ReadString("s", "k"), "v");
}

TEST_F(ProfileWrite, NameWithAFolderIsUsedAsItStands)
{
    const std::string path = (m_root / "elsewhere.ini").string();
    // A name that contains a folder bypasses the settings folder entirely.
    ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "v", path.c_str()));
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    // The settings folder stays empty.
    EXPECT_TRUE(FolderEntries().empty());
    char buffer[16];
    // 1u is the byte count of "v".
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buffer, sizeof buffer, path.c_str()), 1u);
    EXPECT_STREQ(buffer, "v");
}

TEST_F(ProfileWrite, UnreadableExistingFileIsLeftAloneAndTheWriteFails)
{
    // A folder in the file's place cannot be read as settings, so the write gives up and leaves
    // the folder where it is.
    std::filesystem::create_directory(FilePath());  // not a file we can read
    EXPECT_FALSE(Write("s", "k", "v"));
    EXPECT_TRUE(std::filesystem::is_directory(FilePath()));
}

TEST_F(ProfileWrite, LinkedFileIsWrittenThroughTheLink)
{
    const auto target = m_root / "target.ini";
    std::ofstream(target, std::ios::binary) << "[s]\r\nold=1\r\n";
    // FilePath() becomes a link to a file outside the settings folder.
    std::filesystem::create_symlink(target, FilePath());
    ASSERT_TRUE(Write("s", "k", "v"));
    EXPECT_TRUE(std::filesystem::is_symlink(FilePath()));
    // ReadRaw follows the link, so this shows that the target received the new key while the link
    // itself survived.
    EXPECT_EQ(ReadRaw(), "[s]\r\nold=1\r\nk=v\r\n");
}

TEST_F(ProfileWrite, ReplacementKeepsThePermissionBits)
{
    WriteRaw("[s]\r\n");
    ASSERT_EQ(chmod(FilePath().c_str(), 0640), 0);
    ASSERT_TRUE(Write("s", "k", "v"));
    struct stat info;
    ASSERT_EQ(stat(FilePath().c_str(), &info), 0);
    // Masking with 07777 keeps only the permission and special bits, dropping the file-type bits
    // of st_mode.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

} // namespace
