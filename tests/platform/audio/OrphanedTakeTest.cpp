// Takes left in the cache folder by a process that was killed: kept while they
// may be the only copy of a recording, removed once they cannot matter.
#include "platform/audio/CacheFolder.h"
#include "platform/audio/TakeFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using nivora::audio::TakeFile;
namespace fs = std::filesystem;

// The id of a process that has ended: a child reaped at once.
pid_t GonePid()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

class OrphanedTakes : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(nivora::audio::EnsureTakeCacheFolder(why)) << why;
        folder_ = nivora::audio::TakeCacheFolder();
        for (const auto& entry : fs::directory_iterator(folder_))
            fs::remove_all(entry.path());
    }
    void TearDown() override
    {
        for (const auto& entry : fs::directory_iterator(folder_))
            fs::remove_all(entry.path());
    }

    // A file of `bytes` bytes in the cache folder, last written `age` ago.
    fs::path Put(const std::string& name, std::size_t bytes, std::chrono::hours age = std::chrono::hours(0))
    {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << std::string(bytes, '\0');
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
        return path;
    }

    static std::string Name(pid_t pid) { return "take-20250101-120000-" + std::to_string(pid) + "-a1B2c3.wav"; }

    fs::path folder_;
};

TEST_F(OrphanedTakes, OnlyEmptyOrLongForgottenTakesOfGoneProcessesAreRemoved)
{
    const pid_t gone = GonePid();
    const std::size_t header = TakeFile::DataOffset();
    const auto old = std::chrono::hours(24 * 31);
    const auto recent = std::chrono::hours(24 * 29);
    struct Case {
        std::string name;
        std::size_t bytes;
        std::chrono::hours age;
        bool kept;
    };
    const std::vector<Case> cases = {
        {Name(gone), header, {}, false},                              // nothing recorded
        {"take-" + std::to_string(gone) + "-zzzzzz.wav", 0, {}, false}, // name without a date
        {"take-20250101-120000-" + std::to_string(gone) + "-b00000.wav", header + 4, recent, true},
        {"take-20250101-120000-" + std::to_string(gone) + "-c00000.wav", header + 4, old, false},
        {Name(getppid()), header, old, true},                        // its process still runs
        {Name(getpid()), header, old, true},                         // ours
        {"take-20250101-120000-x" + std::to_string(gone) + "-d00000.wav", header, old, true},
        {"notes-" + std::to_string(gone) + "-e00000.wav", header, old, true},
        {"take-20250101-120000-" + std::to_string(gone) + "-f00000.txt", header, old, true},
    };
    for (const Case& c : cases)
        Put(c.name, c.bytes, c.age);
    fs::create_directory(folder_ / Name(gone).replace(Name(gone).find("a1B2c3"), 6, "dir000"));

    EXPECT_EQ(TakeFile::RemoveOrphanedTakes(), 3u);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(folder_ / c.name), c.kept) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 7);
}

TEST_F(OrphanedTakes, ANewTakeClearsEmptyOnesLeftBehind)
{
    const fs::path left = Put(Name(GonePid()), TakeFile::DataOffset());
    std::string why;
    auto take = TakeFile::Create(nivora::audio::AudioFormat{16, 1, 8000}, why);
    ASSERT_TRUE(take) << why;
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(take->Path())) << "a new take is not its own orphan";
}

} // namespace
