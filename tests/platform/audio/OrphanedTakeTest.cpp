// Takes left in the cache folder by a process that was killed: kept while they
// may be the only copy of a recording, removed once they cannot matter.
#include "platform/audio/CacheFolder.h"
#include "platform/audio/TakeFile.h"
#include "platform/audio/WavLayout.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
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

// A lock held on the file through a descriptor of its own, as a live take
// in another process holds it.
class HeldLock {
public:
    explicit HeldLock(const fs::path& path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC))
    {
        EXPECT_GE(fd_, 0) << path;
        EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0) << path;
    }
    ~HeldLock() { close(fd_); }

private:
    int fd_;
};

TEST_F(OrphanedTakes, OnlyUnheldTakesThatAreEmptySavedOrLongForgottenAreRemoved)
{
    const pid_t gone = GonePid();
    const std::size_t header = TakeFile::DataOffset();
    const auto old = std::chrono::hours(24 * 31);
    const auto recent = std::chrono::hours(24 * 29);
    struct Case {
        std::string name;
        std::size_t bytes;
        std::chrono::hours age;
        bool held;
        bool kept;
    };
    const std::string live = std::to_string(getppid());
    const std::vector<Case> cases = {
        {Name(gone), header, {}, false, false},                              // nothing recorded
        {"take-" + std::to_string(gone) + "-zzzzzz.wav", 0, {}, false, false}, // name without a date
        {"take-20250101-120000-" + std::to_string(gone) + "-b00000.wav", header + 4, recent, false, true},
        {"take-20250101-120000-" + std::to_string(gone) + "-c00000.wav", header + 4, old, false, false},
        // A live process id in the name says nothing: the system reuses ids.
        {"take-20250101-120000-" + live + "-c11111.wav", header + 4, old, false, false},
        {"take-20250101-120000-" + std::to_string(gone) + "-c22222.wav", header, old, true, true},
        {"take-20250101-120000-" + std::to_string(getpid()) + "-c33333.wav", header + 4, old, true, true},
        // Being made: young ones are another process's new take.
        {".take-20250101-120000-" + std::to_string(gone) + "-c44444.wav", 0, {}, false, true},
        {".take-20250101-120000-" + std::to_string(gone) + "-c55555.wav", 0, std::chrono::hours(2), false, false},
        {"take-20250101-120000-x" + std::to_string(gone) + "-d00000.wav", header, old, false, true},
        {"notes-" + std::to_string(gone) + "-e00000.wav", header, old, false, true},
        {"take-20250101-120000-" + std::to_string(gone) + "-f00000.txt", header, old, false, true},
    };
    std::vector<std::unique_ptr<HeldLock>> locks;
    for (const Case& c : cases) {
        const fs::path path = Put(c.name, c.bytes, c.age);
        if (c.held)
            locks.push_back(std::make_unique<HeldLock>(path));
    }
    fs::create_directory(folder_ / Name(gone).replace(Name(gone).find("a1B2c3"), 6, "dir000"));

    EXPECT_EQ(TakeFile::RemoveOrphanedTakes(), 5u);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(folder_ / c.name), c.kept) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 8);
}

// A save linked the take into place and the process was killed: the saved
// file is the take, so the cache's second name only keeps its space taken
// after the user deletes the file.
TEST_F(OrphanedTakes, TheCachesNameOfASavedTakeGoesAndTheSavedFileStays)
{
    const fs::path take = Put(Name(GonePid()), TakeFile::DataOffset() + 100);
    const fs::path saved = fs::path(folder_).parent_path() / "saved-take.wav";
    fs::remove(saved);
    fs::create_hard_link(take, saved);
    EXPECT_EQ(TakeFile::RemoveOrphanedTakes(), 1u);
    EXPECT_FALSE(fs::exists(take));
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(fs::hard_link_count(saved), 1u);
    EXPECT_EQ(fs::file_size(saved), TakeFile::DataOffset() + 100);
    fs::remove(saved);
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

// A take as a killed process leaves it: a header for `announced` bytes of
// data, then `written` bytes of data (a counter, so a cut shows).
fs::path PutTake(const fs::path& folder, const std::string& name, const nivora::audio::AudioFormat& format,
                 std::uint64_t announced, std::uint64_t written)
{
    const auto header = nivora::audio::MakeGrowingHeader(format, announced);
    std::string bytes(reinterpret_cast<const char*>(header.data()), header.size());
    for (std::uint64_t i = 0; i < written; ++i)
        bytes.push_back(static_cast<char>(i * 7));
    const fs::path path = folder / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST_F(OrphanedTakes, AClaimedTakeHoldsEveryWholeFrameOnDiskInTheFormatOfItsHeader)
{
    using nivora::audio::AudioFormat;
    struct Case {
        const char* name;
        AudioFormat format;
        std::uint64_t announced;
        std::uint64_t written;
        std::uint64_t claimed;
    };
    const Case cases[] = {
        {"take-20250101-120000-1-aaaaaa.wav", {16, 2, 44100}, 400, 4000, 4000},  // header behind
        {"take-20250101-120000-1-bbbbbb.wav", {16, 2, 48000}, 400, 4003, 4000},  // a frame cut short
        {"take-20250101-120000-1-cccccc.wav", {8, 1, 11025}, 4001, 4002, 4001},  // finished: the pad byte
        {"take-20250101-120000-1-dddddd.wav", {8, 1, 11025}, 3001, 4002, 4002},  // behind, odd
        {"take-20250101-120000-1-eeeeee.wav", {16, 1, 8000}, 4000, 4000, 4000},  // up to date
    };
    for (const Case& c : cases)
        PutTake(folder_, c.name, c.format, c.announced, c.written);
    // Unreadable as a take: left alone.
    Put("take-20250101-120000-1-ffffff.wav", TakeFile::DataOffset() + 100);
    // Held by a live take.
    const fs::path held = PutTake(folder_, "take-20250101-120000-1-gggggg.wav", {16, 1, 8000}, 0, 200);
    HeldLock lock(held);

    auto claimed = TakeFile::ClaimOrphanedTakes();
    ASSERT_EQ(claimed.size(), std::size(cases));
    for (const Case& c : cases) {
        const auto found = std::find_if(claimed.begin(), claimed.end(),
                                        [&](const auto& take) { return fs::path(take->Path()).filename() == c.name; });
        ASSERT_NE(found, claimed.end()) << c.name;
        EXPECT_EQ((*found)->Format(), c.format) << c.name;
        EXPECT_EQ((*found)->DataBytes(), c.claimed) << c.name;
    }
    // Claimed means locked: a second look finds none of them.
    EXPECT_TRUE(TakeFile::ClaimOrphanedTakes().empty());
    claimed.clear(); // each one destroyed, as after a save
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
    EXPECT_TRUE(fs::exists(held));
}

TEST_F(OrphanedTakes, ATakeLeftInTheCacheKeepsItsNameAndItsAge)
{
    const fs::path path = PutTake(folder_, "take-20250101-120000-1-aaaaaa.wav", {16, 1, 8000}, 0, 800);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(5));
    const auto age = fs::last_write_time(path);
    {
        auto claimed = TakeFile::ClaimOrphanedTakes();
        ASSERT_EQ(claimed.size(), 1u);
        ASSERT_TRUE(claimed[0]->Finish()); // a failed save may have written the header
        claimed[0]->RestoreLastWritten();
        claimed[0]->LeaveInCache();
    }
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::last_write_time(path), age);
}

TEST_F(OrphanedTakes, AnEmptyTakeChangesFormatInPlace)
{
    std::string why;
    auto take = TakeFile::Create(nivora::audio::AudioFormat{8, 1, 11025}, why);
    ASSERT_TRUE(take) << why;
    const std::string path = take->Path();
    ASSERT_TRUE(take->Reformat({16, 2, 44100}));
    EXPECT_EQ(take->Path(), path);
    EXPECT_EQ(take->Format(), (nivora::audio::AudioFormat{16, 2, 44100}));
    nivora::audio::Rf64Header header{};
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(header.data()), header.size());
    const auto facts = nivora::audio::ReadGrowingHeader(header);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->format, (nivora::audio::AudioFormat{16, 2, 44100}));
    const std::byte frame[4]{};
    ASSERT_TRUE(take->Append(frame, 1));
    EXPECT_FALSE(take->Reformat({8, 1, 11025})) << "a take with audio keeps its format";
    EXPECT_EQ(take->Format(), (nivora::audio::AudioFormat{16, 2, 44100}));
}

} // namespace
