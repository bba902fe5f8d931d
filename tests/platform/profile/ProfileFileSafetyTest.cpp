// Damaged, odd and huge files; atomic replacement; writers running at once.
#include "ProfileFixture.h"

#include "platform/profile/TextEncoding.h"

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ProfileSafety = ProfileFixture;

std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

TEST_F(ProfileSafety, BinaryGarbageGivesDefaultsAndCanStillBeWrittenTo)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const std::string garbage = RandomBytes(4096, seed);
        WriteRaw(garbage);
        EXPECT_EQ(ReadInt("Pelnaro_Section", "start", 0), 0);
        const std::string text = ReadString("pelnaro_section", "pass", "c:\\");
        EXPECT_TRUE(nivora::profile::IsValidUtf8(text));

        ASSERT_TRUE(Write("Pelnaro_Section", "start", "70500"));
        EXPECT_EQ(ReadInt("Pelnaro_Section", "start"), 70500);
        EXPECT_EQ(ReadRaw().substr(0, garbage.size()), garbage) << "the rest is kept";
    }
}

TEST_F(ProfileSafety, TruncatedFileGivesWhatCanBeRead)
{
    WriteRaw("[Pelnaro_Section]\r\npass=c:\\rec\r\nstart=70");
    EXPECT_EQ(ReadString("Pelnaro_Section", "pass"), "c:\\rec");
    EXPECT_EQ(ReadInt("Pelnaro_Section", "start"), 70);
    EXPECT_EQ(ReadInt("Pelnaro_Section", "end", 9), 9);

    WriteRaw("[Pelnaro_Sec");
    EXPECT_EQ(ReadInt("Pelnaro_Section", "start", 9), 9);
    WriteRaw("");
    EXPECT_EQ(ReadInt("Pelnaro_Section", "start", 9), 9);
}

TEST_F(ProfileSafety, NulBytesInsideTheFileDoNotHideWhatFollows)
{
    WriteRaw(std::string("[s]\r\njunk=\0\0\0\r\nk=v\r\n", 20));
    EXPECT_EQ(ReadString("s", "k"), "v");
}

TEST_F(ProfileSafety, DirectoryInPlaceOfTheFileGivesDefaults)
{
    std::filesystem::create_directory(FilePath());
    EXPECT_EQ(ReadInt("s", "k", 5), 5);
    EXPECT_EQ(ReadString("s", "k", "d"), "d");
}

// Only the head of a file this size is read (ProfileSizeLimitTest.cpp): its
// sections are found, what lies past the limit gives the defaults.
TEST_F(ProfileSafety, KeyAtTheEndOfAHugeFileGivesTheDefault)
{
    std::string big;
    big.reserve(40u << 20);
    big += "[s]\r\n";
    while (big.size() < (16u << 20))
        big += "filler=0123456789abcdefghijklmnopqrstuvwxyz\r\n";
    big += "[t]\r\nlong=" + std::string(16u << 20, 'x') + "\r\nk=found\r\n";
    WriteRaw(big);
    EXPECT_EQ(ReadString("s", "filler"), "0123456789abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(ReadString("t", "k", "none"), "none");
    EXPECT_EQ(ReadString("t", "long", "none"), "none");
}

TEST_F(ProfileSafety, HugeLineWithoutLineEndsGivesDefaults)
{
    WriteRaw("[s" + std::string(32u << 20, 'k') + "=v");
    EXPECT_EQ(ReadString("s", "k", "none"), "none");
}

TEST_F(ProfileSafety, EveryWriteLeavesOnlyTheSettingsFile)
{
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(Write("s", ("k" + std::to_string(i % 5)).c_str(), std::to_string(i).c_str()));
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{kFile});
}

// A file size limit makes writing the temporary file fail, as a full disk
// would: the original stays whole and no temporary file is left behind.
TEST_F(ProfileSafety, FailedWriteLeavesTheOldFileAndNoTemporary)
{
    const std::string before = "[s]\r\nk=old\r\n";
    WriteRaw(before);
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = Write("s", "k", std::string(8192, 'n').c_str());
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadRaw(), before);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{kFile});
}

// Each child process writes its own keys while the parent keeps reading a
// key nobody changes: replacement is atomic (the reader never sees a missing
// or cut file) and the writers are serialised (no update of another is lost).
TEST_F(ProfileSafety, ProcessesWritingAtOnceLoseNothingAndNeverShowAPartialFile)
{
    constexpr int kWriters = 3;
    constexpr int kKeysEach = 40;
    ASSERT_TRUE(Write("shared", "marker", "present"));
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int k = 0; k < kKeysEach; ++k) {
                const std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
                ok = Write("shared", key.c_str(), (key + "-value").c_str()) && ok;
            }
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    int reads = 0;
    int missed = 0;
    for (int running = kWriters; running > 0;) {
        ++reads;
        if (ReadString("shared", "marker", "missing") != "present")
            ++missed;
        int status = 0;
        while (waitpid(-1, &status, WNOHANG) > 0) {
            --running;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
        }
    }
    EXPECT_EQ(missed, 0) << "of " << reads << " reads";
    for (int w = 0; w < kWriters; ++w) {
        for (int k = 0; k < kKeysEach; ++k) {
            const std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
            EXPECT_EQ(ReadString("shared", key.c_str()), key + "-value");
        }
    }
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{kFile});
}

} // namespace
