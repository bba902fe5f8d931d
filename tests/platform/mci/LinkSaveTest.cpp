// Where a save puts the take: linked into place when the folder is on the
// cache's file system (the saved file is the take's own inode, no copy),
// copied by the kernel elsewhere; never over a file of its name; the saved
// file's mode what a new file there gets; and the take, after any failure or
// any save, still there for the next try without ever changing a saved file.
#include "platform/audio/CacheFolder.h"
#include "platform/audio/TakeFile.h"
#include "platform/audio/WavLayout.h"
#include "platform/mci/TakeRecovery.h"
#include "platform/mci/TakeSaver.h"
#include "tests/support/ScopedProcessState.h"
#include "tests/support/WavCheck.h"
#include "tests/platform/mci/MciFixture.h"

#include <sndfile.h>

#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

namespace fs = std::filesystem;
using namespace nivora::audio;
using nivora::test::EntriesIn;
using nivora::test::FirstCounterBreak;
using nivora::test::MciTest;
using nivora::test::ReadWav;
using nivora::test::ScopedEnv;
using nivora::test::ScopedUmask;
using nivora::test::TmpfsMount;

struct stat StatOf(const fs::path& path)
{
    struct stat info{};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info;
}

std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}


// A folder on another file system than the cache: a tmpfs mounted for the
// test where that is permitted (root), else /dev/shm when it is one. Empty
// (with why) when there is none.
class OtherFileSystem {
public:
    explicit OtherFileSystem(const fs::path& cache, std::uint64_t bytes = 64 << 20)
    {
        std::string notMounted;
        if ((tmpfs_ = TmpfsMount::Mount(bytes, notMounted))) {
            folder_ = tmpfs_->Path();
            return;
        }
        std::string shm = "/dev/shm/nivora-other-fs-XXXXXX";
        struct stat there{}, here{};
        struct statvfs room{};
        // The cache folder itself may not be made yet; its parent is.
        if (stat(cache.parent_path().c_str(), &here) == 0 && stat("/dev/shm", &there) == 0 && here.st_dev != there.st_dev
            && statvfs("/dev/shm", &room) == 0 && std::uint64_t{room.f_bavail} * room.f_frsize >= bytes
            && mkdtemp(shm.data())) {
            folder_ = shm;
            return;
        }
        why_ = "no tmpfs can be mounted here (not root) and /dev/shm is not a second writable file system";
    }
    ~OtherFileSystem()
    {
        if (!tmpfs_ && !folder_.empty()) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
    }
    const fs::path& Folder() const { return folder_; }
    const std::string& Why() const { return why_; }

private:
    std::unique_ptr<TmpfsMount> tmpfs_;
    fs::path folder_;
    std::string why_;
};

class LinkSave : public MciTest {
protected:
    static constexpr std::uint64_t kFrames = 24001;
    const AudioFormat kFormat{16, 2, 48000};

    SignalShape Signal() const override
    {
        SignalShape shape;
        shape.waveform = SignalShape::Waveform::FrameCounter;
        shape.pace = SignalShape::Pace::Fast;
        shape.endAfterFrames = kFrames;
        return shape;
    }

    // Opens WaveFile, records the whole counter once and stops.
    void RecordTake()
    {
        ASSERT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
        ASSERT_EQ(Send("set WaveFile bitspersample 16 channels 2 samplespersec 48000"), 0u);
        RecordMore();
    }

    void RecordMore()
    {
        ASSERT_EQ(Send("record WaveFile"), 0u);
        ASSERT_TRUE(WaitForCaptureEnd("WaveFile"));
        ASSERT_EQ(Send("stop WaveFile"), 0u);
    }

    // The take file in the cache folder (the test has one open).
    static fs::path TakeFilePath()
    {
        fs::path found;
        for (const auto& entry : fs::directory_iterator(TakeCacheFolder()))
            found = entry.path();
        return found;
    }

    static void ExpectCounter(const fs::path& path, std::uint64_t frames)
    {
        const auto wav = ReadWav(path.string());
        ASSERT_TRUE(wav) << path;
        EXPECT_EQ(wav->frames, static_cast<std::int64_t>(frames)) << path;
        EXPECT_EQ(FirstCounterBreak(*wav, 0), -1) << path;
        EXPECT_EQ(wav->libsndfileFormat & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    }

    // The take as it stands: private to the user, one name, its bytes.
    struct TakeState {
        ino_t inode = 0;
        mode_t mode = 0;
        nlink_t links = 0;
        std::string bytes;
    };
    static TakeState StateOf(const fs::path& take)
    {
        const struct stat info = StatOf(take);
        return {info.st_ino, info.st_mode & 07777, info.st_nlink, Bytes(take)};
    }
};

enum class Where { CacheFileSystem, OtherFileSystem };

TEST_F(LinkSave, OnTheCacheFileSystemTheTakeIsLinkedElsewhereCopied)
{
    OtherFileSystem other(TakeCacheFolder());
    for (const Where where : {Where::CacheFileSystem, Where::OtherFileSystem}) {
        const bool same = where == Where::CacheFileSystem;
        SCOPED_TRACE(same ? "the cache's file system" : "another file system");
        if (!same && other.Folder().empty()) {
            std::cout << "[  SKIPPED ] across file systems: " << other.Why() << "\n";
            continue;
        }
        for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
            SCOPED_TRACE("umask " + std::to_string(mask));
            ScopedUmask setMask(mask);
            ASSERT_NO_FATAL_FAILURE(RecordTake());
            const fs::path take = TakeFilePath();
            const fs::path saved = (same ? Folder() : other.Folder()) / "25_1211_1830_00.wav";
            ASSERT_EQ(Send("save WaveFile " + saved.string()), 0u);

            const struct stat file = StatOf(saved);
            const struct stat cached = StatOf(take);
            EXPECT_EQ(file.st_mode & 07777, 0666u & ~mask) << "what a new file there gets, never the take's 0600";
            if (same) {
                EXPECT_EQ(file.st_ino, cached.st_ino) << "the take itself, no copy";
                EXPECT_EQ(file.st_nlink, 2u);
            } else {
                EXPECT_EQ(cached.st_nlink, 1u);
                EXPECT_EQ(cached.st_mode & 07777, 0600u) << "the take stays private";
            }
            ExpectCounter(saved, kFrames);
            ASSERT_EQ(Send("close WaveFile"), 0u);
            EXPECT_EQ(EntriesIn(TakeCacheFolder()), 0u) << "close removes the take's name";
            ExpectCounter(saved, kFrames);
            EXPECT_EQ(StatOf(saved).st_nlink, 1u);
            fs::remove(saved);
        }
    }
}

TEST_F(LinkSave, AFailedSaveLeavesTheTakeAsItWasForTheNextTry)
{
    OtherFileSystem other(TakeCacheFolder());
    ASSERT_NO_FATAL_FAILURE(RecordTake());
    const fs::path take = TakeFilePath();
    const TakeState before = StateOf(take);
    ASSERT_EQ(before.mode, 0600u);

    fs::create_directories(Folder() / "locked");
    std::ofstream(Folder() / "taken.wav") << "someone else's take";
    if (!other.Folder().empty())
        std::ofstream(other.Folder() / "taken.wav") << "someone else's take";
    struct Case {
        const char* what;
        fs::path target;
    };
    std::vector<Case> cases{
        {"a file of that name", Folder() / "taken.wav"},
        {"a missing folder", Folder() / "gone" / "a.wav"},
    };
    if (!other.Folder().empty())
        cases.push_back({"a file of that name on another file system", other.Folder() / "taken.wav"});
    if (geteuid() != 0) {
        fs::permissions(Folder() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({"a folder nobody may link into", Folder() / "locked" / "a.wav"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Send("save WaveFile " + c.target.string()), kMciErrCannotWrite);
        const TakeState after = StateOf(take);
        EXPECT_EQ(after.inode, before.inode);
        EXPECT_EQ(after.mode, 0600u) << "the take's mode is restored";
        EXPECT_EQ(after.links, 1u) << "no name was given to it";
        EXPECT_EQ(after.bytes, before.bytes) << "the take is unchanged";
    }
    EXPECT_EQ(Bytes(Folder() / "taken.wav"), "someone else's take");
    EXPECT_TRUE(fs::is_empty(Folder() / "locked"));
    fs::permissions(Folder() / "locked", fs::perms::owner_all);
    ASSERT_EQ(Send("save WaveFile " + (Folder() / "locked" / "a.wav").string()), 0u);
    ExpectCounter(Folder() / "locked" / "a.wav", kFrames);
}

TEST_F(LinkSave, ACopyThatRunsOutOfRoomLeavesNothing)
{
    OtherFileSystem other(TakeCacheFolder());
    if (other.Folder().empty())
        GTEST_SKIP() << other.Why();
    ASSERT_NO_FATAL_FAILURE(RecordTake());
    const fs::path take = TakeFilePath();
    const TakeState before = StateOf(take);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    limit.rlim_cur = 64 * 1024; // a file-size limit fails writes as a full disk does
    setrlimit(RLIMIT_FSIZE, &limit);
    const MCIERROR result = Send("save WaveFile " + (other.Folder() / "full.wav").string());
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(result, kMciErrCannotWrite);
    EXPECT_TRUE(fs::is_empty(other.Folder()));
    EXPECT_EQ(StateOf(take).bytes, before.bytes);
    ASSERT_EQ(Send("save WaveFile " + (other.Folder() / "room.wav").string()), 0u);
    ExpectCounter(other.Folder() / "room.wav", kFrames);
}

TEST_F(LinkSave, ALinkedTakeCanBeSavedAgainAndRecordedOnWithoutChangingTheSavedFile)
{
    ASSERT_NO_FATAL_FAILURE(RecordTake());
    const fs::path first = Folder() / "first.wav";
    const fs::path second = Folder() / "again" / "second.wav";
    fs::create_directories(second.parent_path());
    ASSERT_EQ(Send("save WaveFile " + first.string()), 0u);
    ASSERT_EQ(Send("save  WaveFile " + second.string()), 0u);
    EXPECT_EQ(StatOf(first).st_ino, StatOf(second).st_ino);
    EXPECT_EQ(StatOf(first).st_nlink, 3u) << "the take and its two saved names";
    const std::string savedBytes = Bytes(first);

    // Recording on must not grow the saved files: the take goes on in a copy.
    ASSERT_NO_FATAL_FAILURE(RecordMore());
    EXPECT_EQ(Bytes(first), savedBytes);
    EXPECT_EQ(StatOf(first).st_nlink, 2u) << "the old take's cache name is gone, the saved names stay";
    EXPECT_EQ(StateOf(TakeFilePath()).mode, 0600u) << "the copy is private again";
    const fs::path longer = Folder() / "longer.wav";
    ASSERT_EQ(Send("save WaveFile " + longer.string()), 0u);
    ExpectCounter(longer, 2 * kFrames);
    ExpectCounter(first, kFrames);
    ASSERT_EQ(Send("close WaveFile"), 0u);
    ExpectCounter(first, kFrames);
    ExpectCounter(second, kFrames);
    ExpectCounter(longer, 2 * kFrames);
}

// The process ends (exit, as Qt ends it when the display goes) with the
// device still open after a linked save: the saved file is the take, so the
// cache keeps no second name of it, and deleting the saved file frees its
// space at once.
TEST_F(LinkSave, ALinkedTakeKeepsNoSecondNameInTheCacheWhenTheProcessEnds)
{
    const fs::path saved = Folder() / "saved.wav";
    EXPECT_EXIT(
        {
            RecordTake();
            if (Send("save WaveFile " + saved.string()) != 0 || StatOf(saved).st_nlink != 2)
                std::_Exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(TakeFilePath().empty()) << TakeFilePath() << " stayed in the cache";
    EXPECT_EQ(StatOf(saved).st_nlink, 1u);
    ExpectCounter(saved, kFrames);
}

// The same with a take that was never saved: it stays in the cache.
TEST_F(LinkSave, AnUnsavedTakeStaysInTheCacheWhenTheProcessEnds)
{
    EXPECT_EXIT(
        {
            RecordTake();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const fs::path take = TakeFilePath();
    ASSERT_FALSE(take.empty());
    ExpectCounter(take, kFrames);
    fs::remove(take);
}

// Open, set and record make one take: the one the open made, in the format set.
TEST_F(LinkSave, OpenSetAndRecordMakeOneTake)
{
    ASSERT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
    const fs::path opened = TakeFilePath();
    ASSERT_FALSE(opened.empty());
    const ino_t inode = StatOf(opened).st_ino;
    ASSERT_EQ(Send("set WaveFile bitspersample 16 channels 2 samplespersec 48000"), 0u);
    RecordMore();
    EXPECT_EQ(nivora::test::EntriesIn(TakeCacheFolder()), 1u);
    EXPECT_EQ(TakeFilePath(), opened);
    EXPECT_EQ(StatOf(opened).st_ino, inode);
    ExpectCounter(opened, kFrames);
    const auto wav = ReadWav(opened.string());
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->format, kFormat);
}

// A take past 4 GiB, made sparse so that the test writes only the copy: it
// is never linked (its header is not a classic one) but written as RF64. The
// cache and the target share a tmpfs: the same file system, and a copy
// that costs memory bandwidth, not minutes of disk.
TEST_F(LinkSave, ATakePastFourGibIsCopiedAsRf64)
{
    const AudioFormat format{16, 2, 48000};
    const std::uint64_t data = (std::uint64_t{4} << 30) + 4 * 1000;
    ASSERT_EQ(nivora::mci::ContainerFor(data), nivora::mci::WavContainer::Rf64);
    OtherFileSystem tmpfs(TakeCacheFolder(), data + (std::uint64_t{256} << 20));
    if (tmpfs.Folder().empty())
        GTEST_SKIP() << tmpfs.Why() << " (with room for 4 GiB)";
    std::string why;
    auto take = [&] {
        const ScopedEnv cache("XDG_CACHE_HOME", tmpfs.Folder().string());
        return TakeFile::CreateSparseForTesting(format, data, why);
    }();
    ASSERT_TRUE(take) << why;
    const fs::path path = tmpfs.Folder() / "long.wav";
    nivora::mci::SaveWay way = nivora::mci::SaveWay::Linked;
    ASSERT_TRUE(nivora::mci::SaveFinishedTake(*take, path.string(), why, &way)) << why;
    EXPECT_EQ(way, nivora::mci::SaveWay::Copied);
    EXPECT_EQ(StatOf(path).st_dev, StatOf(take->Path()).st_dev) << "one file system, and still a copy";
    EXPECT_EQ(StatOf(path).st_nlink, 1u);
    EXPECT_NE(StatOf(path).st_ino, StatOf(take->Path()).st_ino);
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_TRUE(file) << sf_strerror(nullptr);
    sf_close(file);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(data / 4));
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 48000);
    fs::remove(path);
    take.reset();
}

// A take past 4 GiB left by a killed process (its header already the RF64
// form, the data a hole) is saved at start-up as RF64 with every frame, and
// leaves the cache; a take of a live device is not touched meanwhile.
TEST_F(LinkSave, ARecoveredTakePastFourGibBecomesRf64)
{
    const AudioFormat format{16, 2, 48000};
    const std::uint64_t data = (std::uint64_t{4} << 30) + 4 * 1000 + 3; // and a frame cut short
    OtherFileSystem tmpfs(TakeCacheFolder(), data + (std::uint64_t{256} << 20));
    if (tmpfs.Folder().empty())
        GTEST_SKIP() << tmpfs.Why() << " (with room for 4 GiB)";
    const std::string cache = std::getenv("XDG_CACHE_HOME");
    setenv("XDG_CACHE_HOME", tmpfs.Folder().c_str(), 1);
    ASSERT_EQ(Send("open new type waveaudio alias Live"), 0u);
    const fs::path live = TakeFilePath();
    const fs::path orphan = live.parent_path() / "take-20250101-120000-1-aaaaaa.wav";
    {
        const auto header = nivora::audio::MakeGrowingHeader(format, std::uint64_t{1} << 32);
        std::ofstream(orphan, std::ios::binary).write(reinterpret_cast<const char*>(header.data()), header.size());
        fs::resize_file(orphan, nivora::audio::TakeFile::DataOffset() + data);
    }
    nivora::RecoverInterruptedTakes(
        [folder = tmpfs.Folder().string()](std::time_t) { return folder + "\\recovered.wav"; });
    nivora::mci::WaitForTakeRecovery();
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const fs::path saved = tmpfs.Folder() / "recovered.wav";
    SF_INFO info{};
    SNDFILE* file = sf_open(saved.c_str(), SFM_READ, &info);
    ASSERT_TRUE(file) << sf_strerror(nullptr);
    sf_close(file);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(data / 4));
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_TRUE(fs::exists(live)) << "the live device's take was touched";
    ASSERT_EQ(Send("close Live"), 0u);
    fs::remove(saved);
}

} // namespace
