// A settings file of any size is read only up to kProfileReadLimit, whole
// lines only, and a file past that size is never rewritten.
#include "ProfileFixture.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

using ProfileSizeLimit = ProfileFixture;

// The settings, then whole filler lines until the text is `size` bytes long.
std::string SettingsThenFiller(const std::string& settings, std::size_t size)
{
    std::string text = settings;
    const std::string filler = "; filler line to make the file large\r\n";
    while (text.size() + 2 * filler.size() <= size)
        text += filler;
    text.append(size - text.size() - 2, ';');
    return text + "\r\n";
}

TEST_F(ProfileSizeLimit, KeysWithinTheLimitReadAndKeysPastItGiveTheDefault)
{
    std::string text = SettingsThenFiller("[Pelnaro_Section]\r\nstart=70500\r\n", kProfileReadLimit - 100);
    text += "bitrate=8\r\n";  // well inside the limit
    text = SettingsThenFiller(text, 3 * kProfileReadLimit);
    text += "end=12345\r\n";  // far past it
    WriteRaw(text);
    EXPECT_EQ(ReadInt("Pelnaro_Section", "start", -1), 70500);
    EXPECT_EQ(ReadInt("Pelnaro_Section", "bitrate", -1), 8);
    EXPECT_EQ(ReadInt("Pelnaro_Section", "end", -1), -1);
}

TEST_F(ProfileSizeLimit, AValueThatTheLimitWouldCutIsNotReadCutShort)
{
    // The value's line starts inside the limit and ends past it.
    std::string text = SettingsThenFiller("[pelnaro_section]\r\n", kProfileReadLimit - 4);
    text += "sprate=44100\r\n";
    WriteRaw(text);
    EXPECT_EQ(ReadString("pelnaro_section", "sprate", "11025"), "11025");
}

TEST_F(ProfileSizeLimit, AFileOfExactlyTheLimitIsReadWhole)
{
    std::string text = SettingsThenFiller("[pelnaro_section]\r\n", kProfileReadLimit - 12);
    text += "bitrate=16\r\n";
    ASSERT_EQ(text.size(), kProfileReadLimit);
    WriteRaw(text);
    EXPECT_EQ(ReadString("pelnaro_section", "bitrate", "8"), "16");
}

TEST_F(ProfileSizeLimit, ASparseGigabyteFileReadsItsHeadAndIsLeftAsItIs)
{
    WriteRaw("[Pelnaro_Section]\r\npass=/music\r\n");
    const int fd = open(FilePath().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);
    close(fd);
    EXPECT_EQ(ReadString("Pelnaro_Section", "pass", "c:\\"), "/music");
    EXPECT_FALSE(WritePrivateProfileStringA("Pelnaro_Section", "pass", "/other", FilePath().c_str()));
    EXPECT_EQ(std::filesystem::file_size(FilePath()), std::uintmax_t{1} << 30);
    EXPECT_EQ(ReadString("Pelnaro_Section", "pass", "c:\\"), "/music");
}

} // namespace
