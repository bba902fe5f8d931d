#include "platform/posix/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string_view>
#include <sys/file.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <new>
#include <optional>
#include <pwd.h>
#include <random>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace nivora::posix {

namespace {

std::string Describe(const std::string& what, int code)
{
    return what + ": " + std::strerror(code);
}

bool MakeOneFolder(const std::string& path, mode_t mode, std::string& why)
{
    const int code = mkdir(path.c_str(), mode) == 0 ? 0 : errno;
    if (code == 0)
        return true;
    struct stat info{};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        why = path + " is not a folder";
        return false;
    }
    why = Describe("cannot create " + path, code);
    return false;
}

// Hidden and short, whatever the target's name: a long name must not make
// its temporary name too long for the folder.
std::string TemporaryName()
{
    thread_local std::mt19937_64 random{std::random_device{}()
        ^ static_cast<std::uint64_t>(getpid()) << 32
        ^ static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    char name[40];
    std::snprintf(name, sizeof name, ".nivora-%016llx.tmp", static_cast<unsigned long long>(random()));
    return name;
}

// A file WriteWholeFile is writing: open, and unnamed or under its hidden name.
struct PartFile {
    int fd = -1;
    std::string hidden; // empty for an unnamed file
};

// Locked for as long as its writer holds it open, so that a later start can
// tell the file of a writer that died (RemoveLeftTemporaries) from a live one.
// A file that cannot be locked is not written at all: unlocked, a minute
// without a write would let that clean-up take it from its live writer.
// 0, or the errno with `why`, leaving nothing behind.
int CreateBeside(const std::string& folder, PartFile& part, std::string& why)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string hidden = folder + "/" + TemporaryName();
        const int fd = open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            const int code = errno;
            why = Describe("cannot create a file in " + folder, code);
            return code;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            part = {fd, hidden};
            return 0;
        }
        const int code = errno;
        unlink(hidden.c_str());
        close(fd);
        why = Describe("cannot lock " + hidden + " as in use", code);
        return code;
    }
    why = Describe("cannot create a file in " + folder, EEXIST);
    return EEXIST;
}

bool IsTemporaryName(const char* name)
{
    constexpr std::string_view prefix = ".nivora-", suffix = ".tmp";
    const std::string_view text(name);
    if (text.size() != prefix.size() + 16 + suffix.size() || text.substr(0, prefix.size()) != prefix
        || text.substr(prefix.size() + 16) != suffix)
        return false;
    const std::string_view digits = text.substr(prefix.size(), 16);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// False only while a test writes as on file systems with no unnamed files.
std::atomic<bool> g_unnamedAllowed{true};

// A file with no name yet in `folder` (O_TMPFILE), or -1 where the file
// system or the kernel cannot make one, or /proc (through which it is named
// later) is missing. A process that dies while writing it leaves nothing.
int CreateUnnamed(const std::string& folder)
{
    static const bool procFds = access("/proc/self/fd", X_OK) == 0;
    if (!procFds || !g_unnamedAllowed.load(std::memory_order_relaxed))
        return -1;
    return open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// Gives the unnamed file `fd` the name `target`, only where no file has it:
// 0 or errno (EEXIST for a taken name).
int NameUnnamed(int fd, const std::string& target)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Puts the unnamed file `fd` over `path` in one step: it takes a hidden name
// of its own for the moment of the rename. 0 or errno.
int ReplaceWithUnnamed(int fd, const std::string& folder, const std::string& path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string hidden = folder + "/" + TemporaryName();
        if (const int code = NameUnnamed(fd, hidden)) {
            if (code == EEXIST)
                continue;
            return code;
        }
        if (rename(hidden.c_str(), path.c_str()) != 0) {
            const int code = errno;
            unlink(hidden.c_str());
            return code;
        }
        return 0;
    }
    return EEXIST;
}

// 0 or errno. Where the file system has no RENAME_NOREPLACE, a hard link
// takes the name just as exclusively.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    if (const int code = LinkNoReplace(from, to))
        return code;
    unlink(from.c_str());
    return 0;
}

// What failed after the part was created: the errno (0 where the filler
// failed) and the reason to show.
struct Failure {
    int code = 0;
    std::string problem;
};

Failure FailedWith(int code)
{
    return {code, std::strerror(code)};
}

// WriteWholeFile's first step. Unnamed until it is whole where the file
// system allows, so that even a process killed mid-copy (a long save to a
// slow disk) leaves nothing in the folder; a hidden name beside the target
// elsewhere (FAT, network and FUSE file systems), removed on any failure the
// process lives to see. 0, or the errno with `why`.
int CreatePart(const std::string& folder, PartFile& part, std::string& why)
{
    part.fd = CreateUnnamed(folder);
    if (part.fd >= 0)
        return 0;
    return CreateBeside(folder, part, why);
}

// WriteWholeFile's second step: the content, with the replaced file's
// permission bits, on the disk before it takes the name, so that after a
// power cut the name holds the whole new file or what it held before, never
// an empty one. The sync is also where a disk that took the data into its
// cache reports a failure.
std::optional<Failure> FillAndSync(int fd, const std::string& path, Placement placement, const FileFiller& fill)
{
    struct stat original{};
    if (placement == Placement::Replace && stat(path.c_str(), &original) == 0
        && fchmod(fd, original.st_mode & 07777) != 0)
        return FailedWith(errno);
    Failure filling;
    if (!fill(fd, filling.problem))
        return filling;
    if (fsync(fd) != 0)
        return FailedWith(errno);
    return std::nullopt;
}

// Its third step: the name, as `placement` says; the part is closed whatever
// happens. An unnamed file is named through its descriptor, so before it is
// closed (its data is on the disk by then); a hidden one after, so that a
// failure to close still keeps it from the name.
std::optional<Failure> Place(PartFile& part, const std::string& folder, const std::string& path, Placement placement)
{
    const int fd = std::exchange(part.fd, -1);
    int code = 0;
    if (part.hidden.empty()) {
        code = placement == Placement::Replace ? ReplaceWithUnnamed(fd, folder, path) : NameUnnamed(fd, path);
        close(fd);
    } else if (close(fd) != 0) {
        code = errno;
    } else if (placement == Placement::Replace) {
        code = rename(part.hidden.c_str(), path.c_str()) == 0 ? 0 : errno;
    } else {
        code = RenameNoReplace(part.hidden, path);
    }
    if (code != 0)
        return FailedWith(code);
    return std::nullopt;
}

// Leaves nothing of a part that failed.
void Discard(PartFile& part)
{
    if (part.fd >= 0)
        close(part.fd);
    if (!part.hidden.empty())
        unlink(part.hidden.c_str());
}

// The kernel copies through the page cache without a round trip through
// user space, also between file systems: faster than read and write.
// ENOSYS or EINVAL where it cannot; then nothing has been copied.
int SendFileCopy(int in, std::uint64_t& inOffset, int out, std::uint64_t& outOffset, std::uint64_t& bytes)
{
    const off_t position = lseek(out, 0, SEEK_CUR);
    if (position < 0 || lseek(out, static_cast<off_t>(outOffset), SEEK_SET) < 0)
        return EINVAL;
    int code = 0;
    off_t at = static_cast<off_t>(inOffset);
    while (bytes > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, std::uint64_t{1} << 30));
        const ssize_t n = sendfile(out, in, &at, want);
        if (n > 0) {
            bytes -= static_cast<std::uint64_t>(n);
            outOffset += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        code = n == 0 ? EIO : errno;
        break;
    }
    inOffset = static_cast<std::uint64_t>(at);
    lseek(out, position, SEEK_SET);
    return code;
}

int ReadWriteCopy(int in, std::uint64_t inOffset, int out, std::uint64_t outOffset, std::uint64_t bytes)
{
    std::vector<char> buffer(std::size_t{1} << 20);
    while (bytes > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, buffer.size()));
        if (const int code = PReadAll(in, buffer.data(), want, inOffset))
            return code;
        if (const int code = PWriteAll(out, buffer.data(), want, outOffset))
            return code;
        inOffset += want;
        outOffset += want;
        bytes -= want;
    }
    return 0;
}

} // namespace

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int code = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (code == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (code == 0 && found && found->pw_dir && found->pw_dir[0] == '/')
            return found->pw_dir;
        return {};
    }
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool MakeFolders(const std::string& folder, mode_t mode, std::string& why)
{
    if (folder.empty()) {
        why = "no folder was named";
        return false;
    }
    struct stat info{};
    if (stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        why = folder + " is not a folder";
        return false;
    }
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        if (folder[slash - 1] != '/' && !MakeOneFolder(folder.substr(0, slash), mode, why))
            return false;
    }
    return MakeOneFolder(folder, mode, why);
}

void SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    }
    // No /proc: the mask can only be read by setting it, so the few
    // instructions between are kept to one thread at a time.
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

void RemoveLeftTemporaries(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        if (!IsTemporaryName(entry->d_name))
            continue;
        const int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info{};
        // A writer holds its lock until it has closed the file, and writes it
        // all the while: a file left alone for a minute with no lock on it
        // has no writer.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && now - info.st_mtime > 60
            && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirfd(dir), entry->d_name, 0);
        close(fd);
    }
    closedir(dir);
}

void SetUnnamedFilesForTesting(bool allowed)
{
    g_unnamedAllowed.store(allowed, std::memory_order_relaxed);
}

bool WriteWholeFile(const std::string& path, Placement placement, const FileFiller& fill, std::string& why,
                    int* error)
{
    const std::string folder = FolderOf(path);
    PartFile part;
    if (const int code = CreatePart(folder, part, why)) {
        if (error)
            *error = code;
        return false;
    }
    std::optional<Failure> failure = FillAndSync(part.fd, path, placement, fill);
    if (!failure)
        failure = Place(part, folder, path, placement);
    if (failure) {
        Discard(part);
        if (error)
            *error = failure->code;
        why = "cannot write " + path + ": " + failure->problem;
        return false;
    }
    SyncFolder(folder);
    return true;
}

int LinkNoReplace(const std::string& existing, const std::string& target)
{
    return link(existing.c_str(), target.c_str()) == 0 ? 0 : errno;
}

int CopyBytes(int in, std::uint64_t inOffset, int out, std::uint64_t outOffset, std::uint64_t bytes)
{
    loff_t inAt = static_cast<loff_t>(inOffset);
    loff_t outAt = static_cast<loff_t>(outOffset);
    while (bytes > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, std::uint64_t{1} << 30));
        const ssize_t n = copy_file_range(in, &inAt, out, &outAt, want, 0);
        if (n > 0) {
            bytes -= static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0)
            return EIO;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return errno;
        std::uint64_t from = static_cast<std::uint64_t>(inAt), to = static_cast<std::uint64_t>(outAt);
        const int code = SendFileCopy(in, from, out, to, bytes);
        if (code != EINVAL && code != ENOSYS)
            return code;
        return ReadWriteCopy(in, from, out, to, bytes);
    }
    return 0;
}

int PWriteAll(int fd, const void* data, std::size_t bytes, std::uint64_t offset, std::size_t* written)
{
    const char* from = static_cast<const char*>(data);
    std::size_t done = 0;
    int code = 0;
    while (done < bytes) {
        const ssize_t n = pwrite(fd, from + done, bytes - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            code = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (written)
        *written = done;
    return code;
}

int PReadAll(int fd, void* data, std::size_t bytes, std::uint64_t offset)
{
    char* into = static_cast<char*>(data);
    while (bytes > 0) {
        const ssize_t n = pread(fd, into, bytes, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        into += n;
        bytes -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return 0;
}

int ReadToEnd(int fd, std::string& out, std::size_t most)
{
    char chunk[65536];
    for (std::size_t have = 0; have < most;) {
        const ssize_t n = read(fd, chunk, std::min(sizeof chunk, most - have));
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        try {
            out.append(chunk, static_cast<std::size_t>(n));
        } catch (const std::bad_alloc&) {
            return ENOMEM;
        }
        have += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace nivora::posix
