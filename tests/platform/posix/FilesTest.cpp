// The platform's file-system rules: the home folder, folders made private,
// whole files that replace or never replace, links that never replace, and
// copies within and across file systems.
#include "platform/posix/Files.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/ScopedProcessState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <csignal>
#include <cstring>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace nivora::posix;
using nivora::test::ScopedEnv;
using nivora::test::ScopedUmask;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keeps the permission bits plus setuid, setgid and sticky. A failed stat leaves the zeroed
// struct, giving 0.
mode_t ModeOf(const fs::path& path)
{
    struct stat info{};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// A filler that writes the whole text in one write and reports a short write otherwise.
FileFiller Writes(std::string text)
{
    return [text](int fd, std::string& why) {
        if (write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()))
            return true;
        why = "short write";
        return false;
    };
}

class PosixFiles : public ::testing::Test {
protected:
    // Each test gets a fresh folder from mkdtemp, which creates it with mode 0700.
    void SetUp() override
    {
        std::string base = (fs::temp_directory_path() / "nivora-posix-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(base.data()));
        folder_ = base;
    }
    void TearDown() override
    {
        // The owner gets full rights on the folder first so that remove_all can go into it. Errors
        // are ignored so that a test which already failed still cleans up.
        std::error_code ignored;
        fs::permissions(folder_, fs::perms::owner_all, ignored);
        fs::remove_all(folder_, ignored);
    }
    const fs::path& Folder() const { return folder_; }
    // Counts only the folder's direct entries, hidden ones included, which is how a leftover
    // temporary file shows up.
    std::size_t Entries() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }

private:
    fs::path folder_;
};

// Whole files both ways they are written: unnamed until whole (where the
// file system allows; the temporary folder here does), and under a hidden
// name (FAT, network and FUSE file systems).
// Why `folder`'s file system cannot hold unnamed files, or empty.
std::string NoUnnamedFilesIn(const fs::path& folder)
{
    // Opening the folder with O_TMPFILE creates an unnamed file only where the file system
    // supports it. The probe is closed at once, which discards it.
    const int probe = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe < 0)
        return std::string("the temporary folder's file system has no unnamed files: ") + std::strerror(errno);
    close(probe);
    return {};
}

// Runs each test twice: with the parameter true, whole files are written unnamed, and with false,
// under a hidden name.
class WholeFiles : public PosixFiles, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        PosixFiles::SetUp();
        // The unnamed case is skipped, not failed, where the file system lacks O_TMPFILE.
        if (const std::string why = GetParam() ? NoUnnamedFilesIn(Folder()) : ""; !why.empty())
            GTEST_SKIP() << why;
        SetUnnamedFilesForTesting(GetParam());
    }
    void TearDown() override
    {
        // Resets the setting to true after each run, whatever the parameter was.
        SetUnnamedFilesForTesting(true);
        PosixFiles::TearDown();
    }
};

// Names the two instances Unnamed and HiddenName in test output.
INSTANTIATE_TEST_SUITE_P(Ways, WholeFiles, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Unnamed" : "HiddenName"; });

// A folder on another file system than the temporary folder: /dev/shm, a
// tmpfs on nearly every Linux system. Empty when there is none to write to.
fs::path OtherFileSystemFolder()
{
    // The same st_dev would mean the same file system, useless here. Write and search access to
    // /dev/shm are needed to make the folder there, and the caller removes it.
    struct stat here{}, there{};
    if (stat(fs::temp_directory_path().c_str(), &here) != 0 || stat("/dev/shm", &there) != 0
        || here.st_dev == there.st_dev || access("/dev/shm", W_OK | X_OK) != 0)
        return {};
    std::string base = "/dev/shm/nivora-posix-XXXXXX";
    return mkdtemp(base.data()) ? fs::path(base) : fs::path();
}

TEST(HomeFolder, AnAbsoluteHomeWinsAndAnythingElseFallsToThePasswordDatabase)
{
    // An absolute HOME is returned as it is.
    const ScopedEnv home("HOME", "/somewhere/else");
    EXPECT_EQ(HomeFolder(), "/somewhere/else");

    // With HOME unset, the answer comes from the password database; it is kept to compare the
    // fallbacks against.
    const std::string fromDatabase = [&] {
        home.Set(std::nullopt);
        return HomeFolder();
    }();
    ASSERT_FALSE(fromDatabase.empty()) << "this user has no home folder in the password database";
    EXPECT_EQ(fromDatabase[0], '/');
    // Empty, relative and tilde values all count as not absolute and must give the same database
    // answer.
    for (const char* notAbsolute : {"", "relative/home", "~", "./x"}) {
        SCOPED_TRACE(notAbsolute);
        home.Set(notAbsolute);
        EXPECT_EQ(HomeFolder(), fromDatabase);
    }
}

TEST(FolderOf, NamesTheFolderOfAnyPath)
{
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"/a/b/c.wav", "/a/b"}, {"/c.wav", "/"}, {"c.wav", "."}, {"a/c.wav", "a"}, {"/a/b/", "/a/b"},
    };
    // A bare name's folder is ".", and a trailing slash only drops that slash: "/a/b/" gives
    // "/a/b".
    for (const auto& c : cases)
        EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
}

TEST(CurrentUmask, ReadsTheMaskWithoutChangingIt)
{
    // Each mask is read twice, and both reads must give it, so reading must not leave the mask
    // changed.
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        ScopedUmask set(mask);
        EXPECT_EQ(CurrentUmask(), mask);
        EXPECT_EQ(CurrentUmask(), mask) << "reading it twice";
    }
}

TEST_F(PosixFiles, MakeFoldersMakesEveryMissingFolderPrivate)
{
    // Under umask 022 a plain mkdir would give 0755, yet each folder made must be 0700.
    ScopedUmask mask(022);
    const fs::path deep = Folder() / "a" / "b" / "c";
    std::string why;
    ASSERT_TRUE(MakeFolders(deep.string(), 0700, why)) << why;
    for (const fs::path& made : {Folder() / "a", Folder() / "a" / "b", deep})
        EXPECT_EQ(ModeOf(made), 0700u) << made;
    EXPECT_TRUE(MakeFolders(deep.string(), 0700, why)) << "an existing folder is fine";
    EXPECT_TRUE(MakeFolders((Folder() / "x//y").string(), 0700, why)) << why;
}

TEST_F(PosixFiles, MakeFoldersNamesWhatIsInTheWay)
{
    std::ofstream(Folder() / "file") << "x";
    // The reasons are exact strings: a file in the way is named by its path, and an empty path
    // gets a reason of its own.
    const struct {
        const char* what;
        fs::path folder;
        std::string why;
    } cases[] = {
        {"a file of that name", Folder() / "file", (Folder() / "file").string() + " is not a folder"},
        {"a file as a parent", Folder() / "file" / "sub", (Folder() / "file").string() + " is not a folder"},
        {"nothing named", fs::path(), "no folder was named"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_FALSE(MakeFolders(c.folder.string(), 0700, why));
        EXPECT_EQ(why, c.why);
    }
    // Root ignores the missing write permission, so this case runs only for other users. The
    // reason must carry strerror's text for EACCES.
    if (geteuid() != 0) {
        fs::create_directory(Folder() / "locked");
        fs::permissions(Folder() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        std::string why;
        EXPECT_FALSE(MakeFolders((Folder() / "locked" / "sub").string(), 0700, why));
        EXPECT_NE(why.find("Permission denied"), std::string::npos) << why;
    }
}

TEST_P(WholeFiles, ReplacingKeepsTheOldModeAndANewFileFollowsTheUmask)
{
    const fs::path path = Folder() / "settings.ini";
    // Each round removes the file first, so the first write creates it with 0666 less the umask:
    // 0644 under 022 and 0600 under 077.
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        ScopedUmask set(mask);
        fs::remove(path);
        std::string why;
        ASSERT_TRUE(WriteWholeFile(path.string(), Placement::Replace, Writes("first"), why)) << why;
        EXPECT_EQ(ModeOf(path), 0666u & ~mask);
        // 0640 is a mode the umask would not give, so a replace that keeps it can be told apart
        // from one that makes a fresh file.
        chmod(path.c_str(), 0640);
        ASSERT_TRUE(WriteWholeFile(path.string(), Placement::Replace, Writes("second"), why)) << why;
        EXPECT_EQ(ReadText(path), "second");
        EXPECT_EQ(ModeOf(path), 0640u) << "the old file's mode carries over";
        EXPECT_EQ(Entries(), 1u) << "no temporary file is left";
    }
}

TEST_P(WholeFiles, ANoReplaceWriteNeverTouchesAFileOfThatName)
{
    const fs::path path = Folder() / "take.wav";
    std::ofstream(path) << "the first take";
    std::string why;
    // error starts at -1 so that a call which never sets it fails the EEXIST check.
    int error = -1;
    EXPECT_FALSE(WriteWholeFile(path.string(), Placement::NoReplace, Writes("the second take"), why, &error));
    EXPECT_EQ(error, EEXIST);
    // The reason names the path that was taken.
    EXPECT_NE(why.find(path.string()), std::string::npos) << why;
    EXPECT_EQ(ReadText(path), "the first take");
    EXPECT_EQ(Entries(), 1u);

    const fs::path free = Folder() / "other.wav";
    ASSERT_TRUE(WriteWholeFile(free.string(), Placement::NoReplace, Writes("the second take"), why, &error)) << why;
    EXPECT_EQ(ReadText(free), "the second take");
    EXPECT_EQ(Entries(), 2u);
}

TEST_P(WholeFiles, AFailingFillLeavesTheOldFileAndNothingElse)
{
    const fs::path path = Folder() / "settings.ini";
    std::ofstream(path) << "old";
    for (const Placement placement : {Placement::Replace, Placement::NoReplace}) {
        std::string why;
        int error = -1;
        // The filler fails without any system error, so error is 0 and the reason is "cannot write
        // <path>: " followed by the filler's text.
        const bool written = WriteWholeFile(
            path.string(), placement,
            [](int, std::string& problem) {
                problem = "the disk is full";
                return false;
            },
            why, &error);
        EXPECT_FALSE(written);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(why, "cannot write " + path.string() + ": the disk is full");
        EXPECT_EQ(ReadText(path), "old");
        EXPECT_EQ(Entries(), 1u);
    }
    std::string why;
    int error = 0;
    // A missing parent folder fails with ENOENT.
    EXPECT_FALSE(WriteWholeFile((Folder() / "missing" / "a.wav").string(), Placement::NoReplace, Writes("x"), why,
                                &error));
    EXPECT_EQ(error, ENOENT);
}

// A file system that refuses locks (a network share whose lock service is
// down): a hidden part left unlocked would look abandoned to the clean-up of
// left-over parts a minute into a long save, so no part is written at all.
TEST_F(PosixFiles, AFolderThatRefusesLocksGetsNoUnlockedPart)
{
    // Mounts a file system that refuses locks; the test is skipped where none can be mounted.
    nivora::test::SlowFileSystem refusing;
    std::string why;
    if (!refusing.Mount(1e9, why, nivora::test::SlowFileSystem::Locks::Refused))
        GTEST_SKIP() << why;
    // Hidden names only, since that is where a lock guards the part.
    SetUnnamedFilesForTesting(false);
    const fs::path old = refusing.Path() / "settings.ini";
    std::ofstream(old) << "old";
    for (const auto& [placement, target] :
         {std::pair{Placement::Replace, old}, std::pair{Placement::NoReplace, refusing.Path() / "take.wav"}}) {
        bool filled = false;
        int error = 0;
        why.clear();
        // filled records whether the filler ran at all.
        const bool written = WriteWholeFile(target.string(), placement,
                                            [&filled](int, std::string&) { return filled = true; }, why, &error);
        EXPECT_FALSE(written) << target;
        EXPECT_FALSE(filled) << "an unlocked part was written";
        EXPECT_EQ(error, ENOLCK);
        // The reason starts with "cannot lock " and the hidden part's name in the folder, and
        // carries the ENOLCK text.
        EXPECT_EQ(why.rfind("cannot lock " + refusing.Path().string() + "/.nivora-", 0), 0u) << why;
        EXPECT_NE(why.find(std::strerror(ENOLCK)), std::string::npos) << why;
        EXPECT_EQ(ReadText(old), "old");
        // Only settings.ini may remain: no part and no take.wav.
        EXPECT_EQ(std::distance(fs::directory_iterator(refusing.Path()), fs::directory_iterator()), 1)
            << "a part was left behind";
    }
    SetUnnamedFilesForTesting(true);
}

// A writer killed in the middle of a file, as a long save is when the user
// forces the program to quit: the folder holds nothing but what it held.
TEST_F(PosixFiles, AWriterKilledMidFileLeavesNothingWhereTheFileIsUnnamed)
{
    // This runs only where unnamed files exist, since there a file never given a name goes away
    // with its writer.
    if (const std::string why = NoUnnamedFilesIn(Folder()); !why.empty())
        GTEST_SKIP() << why;
    const fs::path path = Folder() / "settings.ini";
    std::ofstream(path) << "old";
    for (const Placement placement : {Placement::Replace, Placement::NoReplace}) {
        const fs::path target = placement == Placement::Replace ? path : Folder() / "take.wav";
        // The child writes 1 MiB, then kills itself with SIGKILL so that no cleanup can run. Exit
        // codes 3 and 4 mean it was not killed mid-file, which the status check catches.
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            std::string why;
            WriteWholeFile(target.string(), placement,
                           [](int fd, std::string&) -> bool {
                               const std::string part(1 << 20, 'x');
                               if (write(fd, part.data(), part.size()) > 0)
                                   kill(getpid(), SIGKILL);
                               _exit(3); // not even part of it was written
                           },
                           why);
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer was not killed mid-file";
        EXPECT_EQ(ReadText(path), "old");
        // The folder still holds only settings.ini, with its old text.
        EXPECT_EQ(Entries(), 1u) << "the killed writer left a file behind";
    }
}

// Where a killed writer's hidden part stays (file systems with no unnamed
// files), a later start removes it, and only it: not a live writer's, not
// one written to within the minute, not a file of another name.
TEST_F(PosixFiles, AKilledWritersHiddenPartIsRemovedLaterAndNothingElse)
{
    // Hidden names are used, so the killed writer's part stays behind as a named file.
    SetUnnamedFilesForTesting(false);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        std::string why;
        WriteWholeFile((Folder() / "take.wav").string(), Placement::NoReplace,
                       [](int fd, std::string&) -> bool {
                           if (write(fd, "part", 4) > 0)
                               kill(getpid(), SIGKILL);
                           _exit(3);
                       },
                       why);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not killed mid-file";
    // The part is the folder's single entry, so the iterator below finds it.
    ASSERT_EQ(Entries(), 1u) << "no hidden part to remove";
    const fs::path left = fs::directory_iterator(Folder())->path();
    const auto minutesAgo = [](int minutes) { return fs::file_time_type::clock::now() - std::chrono::minutes(minutes); };

    // These must survive: live is held under an exclusive flock as a running writer's part would
    // be, recent was written just now, other does not fit the part naming, and take.wav is not
    // hidden.
    const fs::path live = Folder() / ".nivora-00000000000000aa.tmp", recent = Folder() / ".nivora-00000000000000bb.tmp",
                   other = Folder() / ".nivora-notours.tmp", take = Folder() / "take.wav";
    for (const fs::path& file : {live, recent, other, take})
        std::ofstream(file) << "x";
    const int liveWriter = open(live.c_str(), O_WRONLY | O_CLOEXEC);
    // The flock is taken on a separate open file and stays held until liveWriter is closed after
    // the clean-up.
    ASSERT_EQ(flock(liveWriter, LOCK_EX | LOCK_NB), 0);
    // Everything but recent is made 5 minutes old, so age alone does not protect live, other or
    // take.
    for (const fs::path& file : {left, live, other, take})
        fs::last_write_time(file, minutesAgo(5));
    fs::last_write_time(recent, minutesAgo(0));

    // Only `left`, which is old, unlocked and named like a part, may be removed.
    RemoveLeftTemporaries(Folder().string());
    close(liveWriter);
    EXPECT_FALSE(fs::exists(left)) << "the killed writer's part stays";
    for (const fs::path& kept : {live, recent, other, take})
        EXPECT_TRUE(fs::exists(kept)) << kept.filename() << " was removed";
}

TEST_P(WholeFiles, OfWritersRacingForOneNameExactlyOneWins)
{
    // 50 rounds of four threads give a race many chances to show.
    for (int round = 0; round < 50; ++round) {
        const fs::path path = Folder() / ("race-" + std::to_string(round));
        std::atomic<int> go{0}, won{0};
        std::vector<std::thread> writers;
        for (int w = 0; w < 4; ++w) {
            // Each thread counts itself in and spins until all four have started, so their writes
            // overlap as much as possible.
            writers.emplace_back([&, w] {
                go.fetch_add(1);
                while (go.load() < 4) {
                }
                std::string why;
                if (WriteWholeFile(path.string(), Placement::NoReplace, Writes("writer " + std::to_string(w)), why))
                    won.fetch_add(1);
            });
        }
        for (auto& t : writers)
            t.join();
        // Exactly one NoReplace write wins each name, and the file holds that writer's text whole.
        ASSERT_EQ(won.load(), 1) << "round " << round;
        EXPECT_EQ(ReadText(path).rfind("writer ", 0), 0u);
    }
    // One file per round and nothing else.
    EXPECT_EQ(Entries(), 50u) << "no temporary file is left";
}

TEST_F(PosixFiles, ALinkIsTheSameFileAndNeverReplaces)
{
    const fs::path take = Folder() / "take";
    const fs::path saved = Folder() / "saved.wav";
    std::ofstream(take) << "audio";
    // A hard link: both names share the inode, and the link count becomes 2.
    ASSERT_EQ(LinkNoReplace(take.string(), saved.string()), 0);
    struct stat a{}, b{};
    stat(take.c_str(), &a);
    stat(saved.c_str(), &b);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(b.st_nlink, 2u);

    std::ofstream(Folder() / "taken.wav") << "someone else's";
    // An existing target gives EEXIST and keeps its content; a missing folder gives ENOENT.
    EXPECT_EQ(LinkNoReplace(take.string(), (Folder() / "taken.wav").string()), EEXIST);
    EXPECT_EQ(ReadText(Folder() / "taken.wav"), "someone else's");
    EXPECT_EQ(LinkNoReplace(take.string(), (Folder() / "missing" / "a.wav").string()), ENOENT);

    const fs::path other = OtherFileSystemFolder();
    if (other.empty())
        GTEST_SKIP() << "no second file system to link across (/dev/shm)";
    // Linking across file systems gives EXDEV.
    EXPECT_EQ(LinkNoReplace(take.string(), (other / "a.wav").string()), EXDEV);
    fs::remove_all(other);
}

TEST_F(PosixFiles, CopiesWithinAndAcrossFileSystems)
{
    // 3 MiB and 17 bytes of a repeating pattern, so the copy spans several MiB and ends off any
    // round size.
    std::string data(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 31 + 7);
    const fs::path source = Folder() / "source";
    std::ofstream(source, std::ios::binary) << data;
    const fs::path other = OtherFileSystemFolder();
    struct Case {
        const char* what;
        fs::path target;
    };
    std::vector<Case> cases{{"same file system", Folder() / "copy"}};
    if (!other.empty())
        cases.push_back({"across file systems", other / "copy"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = open(c.target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        // From offset 80 of the source to offset 80 of the copy, as a save does.
        ASSERT_EQ(pwrite(out, "HEADER", 6, 0), 6);
        // The copy works on explicit offsets, so both files' own positions stay at 0.
        EXPECT_EQ(CopyBytes(in, 80, out, 80, data.size() - 80), 0);
        EXPECT_EQ(lseek(in, 0, SEEK_CUR), 0) << "the offsets do not move";
        EXPECT_EQ(lseek(out, 0, SEEK_CUR), 0);
        // Asking for 11 bytes where only 10 remain fails with EIO.
        EXPECT_EQ(CopyBytes(in, data.size() - 10, out, 0, 11), EIO) << "the source ends one byte early";
        close(in);
        close(out);
        const std::string copy = ReadText(c.target);
        // The copy is as long as the source, and the bytes from 80 on match; the first 80 are not
        // compared.
        ASSERT_EQ(copy.size(), data.size());
        EXPECT_EQ(copy.substr(80), data.substr(80));
    }
    // The skip comes only after the same-file-system case has run.
    if (other.empty())
        GTEST_SKIP() << "no second file system to copy across (/dev/shm)";
    fs::remove_all(other);
}

} // namespace
