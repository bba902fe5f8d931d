#include "platform/audio/TakeFile.h"

#include "CacheFolder.h"
#include "platform/audio/WavLayout.h"
#include "platform/posix/Files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nivora::audio {

namespace {

// A file-size limit (ulimit -f) must end a take like a full disk does, with a
// failed write, not kill the process.
void IgnoreFileSizeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

constexpr std::string_view kTakePrefix = "take-";
constexpr std::string_view kTakeSuffix = ".wav";
// A take being made has its name with this in front until it is locked and
// has a header, so no scan can take it for an orphan.
constexpr char kPendingMark = '.';
// A take left while it was being made holds no audio; it is removed once it
// is this old, long after its maker would have named it.
constexpr std::int64_t kPendingKeepSeconds = 3600;

std::string TakeFileTemplate(const std::string& folder)
{
    char stamp[32] = "take";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "take-%Y%m%d-%H%M%S", &local);
    return folder + "/" + kPendingMark + stamp + "-" + std::to_string(getpid()) + "-XXXXXX.wav";
}

// "take-<date>-<time>-<pid>-XXXXXX.wav", the pid being that of the process
// that made it: for people reading the folder, not for telling live takes.
bool IsTakeName(std::string_view name)
{
    if (name.size() <= kTakePrefix.size() + kTakeSuffix.size() || name.substr(0, kTakePrefix.size()) != kTakePrefix
        || name.substr(name.size() - kTakeSuffix.size()) != kTakeSuffix)
        return false;
    name.remove_suffix(kTakeSuffix.size());
    const std::size_t unique = name.rfind('-');
    if (unique == std::string_view::npos || name.size() - unique != 7)
        return false;
    name = name.substr(0, unique);
    const std::size_t dash = name.rfind('-');
    const std::string_view digits = name.substr(dash + 1);
    if (digits.empty() || digits.size() > 9)
        return false;
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsPendingName(std::string_view name)
{
    return !name.empty() && name[0] == kPendingMark && IsTakeName(name.substr(1));
}

// Opens `name` in the folder and locks it for this process: -1 when a live
// take holds the lock, when it is not a regular file, or when the name no
// longer leads to the file locked (another scan removed it meanwhile).
int LockUnheld(int folder, const char* name, struct stat& info)
{
    const int fd = openat(folder, name, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat named{};
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)
        || fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != info.st_dev
        || named.st_ino != info.st_ino) {
        close(fd);
        return -1;
    }
    return fd;
}

// Visits each take in the cache folder that no live process holds, locked,
// with its descriptor and what fstat said; the visitor says whether to
// remove its name, and may keep the descriptor (setting it to -1), and with
// it the lock. Returns how many were removed.
template <typename Visit>
std::size_t ScanUnheldTakes(Visit visit)
{
    const std::string folder = TakeCacheFolder();
    DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
    if (!dir)
        return 0;
    std::size_t removed = 0;
    while (const dirent* entry = readdir(dir)) {
        const bool pending = IsPendingName(entry->d_name);
        if (!pending && !IsTakeName(entry->d_name))
            continue;
        struct stat info{};
        int fd = LockUnheld(dirfd(dir), entry->d_name, info);
        if (fd < 0)
            continue;
        const bool remove = visit(folder, entry->d_name, pending, fd, info);
        if (remove && unlinkat(dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
        if (fd >= 0)
            close(fd);
    }
    closedir(dir);
    return removed;
}

} // namespace

std::size_t TakeFile::RemoveOrphanedTakes()
{
    const std::time_t now = std::time(nullptr);
    return ScanUnheldTakes([now](const std::string&, const char*, bool pending, int&, const struct stat& info) {
        if (pending)
            return now - info.st_mtime >= kPendingKeepSeconds;
        const bool holdsAudio = static_cast<std::uint64_t>(info.st_size) > DataOffset();
        const bool saved = info.st_nlink > 1;
        return !holdsAudio || saved || now - info.st_mtime >= kOrphanKeepSeconds;
    });
}

std::vector<std::unique_ptr<TakeFile>> TakeFile::ClaimOrphanedTakes()
{
    std::vector<std::unique_ptr<TakeFile>> claimed;
    ScanUnheldTakes([&claimed](const std::string& folder, const char* name, bool pending, int& fd,
                               const struct stat& info) {
        if (pending)
            return false;
        const bool holdsAudio = static_cast<std::uint64_t>(info.st_size) > DataOffset();
        if (!holdsAudio || info.st_nlink > 1)
            return true; // nothing to save, or saved already
        if (auto take = Claim(fd, folder + "/" + name, info))
            claimed.push_back(std::move(take));
        return false;
    });
    return claimed;
}

// Takes the locked orphan at `path` in hand, with its descriptor (set to -1
// then). Null when its header is not a take's.
std::unique_ptr<TakeFile> TakeFile::Claim(int& fd, const std::string& path, const struct stat& info)
{
    Rf64Header header{};
    const auto facts = posix::PReadAll(fd, header.data(), header.size(), 0) == 0
        ? ReadGrowingHeader(header)
        : std::nullopt;
    if (!facts)
        return nullptr;
    std::unique_ptr<TakeFile> take(new TakeFile(facts->format, path, fd));
    fd = -1;
    const std::uint64_t onDisk = static_cast<std::uint64_t>(info.st_size) - DataOffset();
    const std::uint64_t frameBytes = facts->format.BytesPerFrame();
    // A take finished with odd data ends in a pad byte, which is no frame.
    const bool padded = (facts->dataBytes & 1) && onDisk == facts->dataBytes + 1;
    take->dataBytes_.store(padded ? facts->dataBytes : onDisk - onDisk % frameBytes, std::memory_order_release);
    take->lastWritten_ = info.st_mtim;
    return take;
}

std::unique_ptr<TakeFile> TakeFile::Create(const AudioFormat& format, std::string& why)
{
    IgnoreFileSizeSignal();
    if (!IsTakeLayout(format)) {
        why = "not a format a take can hold";
        return nullptr;
    }
    if (!EnsureTakeCacheFolder(why))
        return nullptr;
    RemoveOrphanedTakes();
    const std::string folder = TakeCacheFolder();
    for (int attempt = 0;; ++attempt) {
        std::string pending = TakeFileTemplate(folder);
        const int fd = mkostemps(pending.data(), 4, O_CLOEXEC);
        if (fd < 0) {
            why = "cannot create a take in " + folder + ": " + std::strerror(errno);
            return nullptr;
        }
        const std::size_t slash = pending.rfind('/');
        std::string path = pending.substr(0, slash + 1) + pending.substr(slash + 2);
        std::unique_ptr<TakeFile> take(new TakeFile(format, pending, fd));
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            why = "cannot lock the take " + pending + " as in use: " + std::strerror(errno);
            return nullptr;
        }
        if (!take->UpdateHeader()) {
            why = "cannot write the take " + pending + ": " + take->LastError();
            return nullptr;
        }
        const int code = posix::LinkNoReplace(pending, path);
        if (code == EEXIST && attempt < 8)
            continue; // a name left by another take: another random part
        if (code != 0) {
            why = "cannot name the take " + path + ": " + std::strerror(code);
            return nullptr;
        }
        unlink(pending.c_str());
        take->path_ = std::move(path);
        return take;
    }
}

TakeFile::TakeFile(const AudioFormat& format, std::string path, int fd)
    : format_(format), path_(std::move(path)), fd_(fd)
{
    struct stat info{};
    if (fstat(fd_, &info) == 0)
        lastWritten_ = info.st_mtim;
}

TakeFile::~TakeFile()
{
    if (leftInCache_)
        return; // the descriptor, and with it the lock, goes with the process
    // The name first: once the lock is let go of, no scan may find the take
    // under it and save it a second time.
    unlink(path_.c_str());
    close(fd_);
}

void TakeFile::LeaveInCache()
{
    if (Shared())
        unlink(path_.c_str());
    leftInCache_ = true;
}

void TakeFile::RestoreLastWritten()
{
    const timespec times[2] = { { 0, UTIME_OMIT }, lastWritten_ };
    futimens(fd_, times);
}

bool TakeFile::Reformat(const AudioFormat& format)
{
    if (!IsTakeLayout(format) || DataBytes() != 0 || Shared())
        return false;
    const AudioFormat before = format_;
    format_ = format;
    if (UpdateHeader())
        return true;
    format_ = before;
    UpdateHeader();
    return false;
}

bool TakeFile::CutTo(std::uint64_t frames)
{
    const std::uint64_t bytes = frames * format_.BytesPerFrame();
    if (bytes >= DataBytes())
        return true;
    dataBytes_.store(bytes, std::memory_order_release);
    if (!UpdateHeader())
        return false;
    if (ftruncate(fd_, static_cast<off_t>(DataOffset() + bytes)) != 0) {
        lastErrno_.store(errno, std::memory_order_relaxed);
        return false;
    }
    return true;
}

std::string TakeFile::LastError() const
{
    const int code = lastErrno_.load(std::memory_order_relaxed);
    return code ? std::strerror(code) : "no error";
}

std::size_t TakeFile::WriteAt(const std::byte* data, std::size_t bytes, std::uint64_t offset)
{
    std::size_t written = 0;
    if (const int code = posix::PWriteAll(fd_, data, bytes, offset, &written))
        lastErrno_.store(code, std::memory_order_relaxed);
    return written;
}

bool TakeFile::Append(const std::byte* data, std::size_t frames)
{
    const std::uint64_t start = DataBytes();
    const std::size_t bytes = frames * format_.BytesPerFrame();
    const std::size_t written = WriteAt(data, bytes, DataOffset() + start);
    const std::size_t whole = written - written % format_.BytesPerFrame();
    dataBytes_.store(start + whole, std::memory_order_release);
    if (written == bytes)
        return true;
    // A frame that reached the disk only in part is cut off again, so the
    // file ends where its header will say. Should even that fail, the stray
    // bytes lie past the data chunk the header describes and readers skip them.
    const int ignored = ftruncate(fd_, static_cast<off_t>(DataOffset() + start + whole));
    (void)ignored;
    return false;
}

bool TakeFile::AppendSilence(std::size_t frames)
{
    // A long run of silence whose bytes are zero (a sleep can leave hours of
    // it) becomes a hole in the file: no time spent writing it, no disk space
    // taken, and a cut after it (CutTo) gives back nothing it wrote. Stray
    // bytes past the data, left by a refused write, are dropped first, so
    // the hole reads as silence throughout.
    static constexpr std::uint64_t kHoleBytes = 1 << 20;
    const std::uint64_t start = DataBytes();
    const std::uint64_t bytes = std::uint64_t{frames} * format_.BytesPerFrame();
    if (SilenceByte(format_) == std::byte{0} && bytes >= kHoleBytes) {
        if (ftruncate(fd_, static_cast<off_t>(DataOffset() + start)) != 0
            || ftruncate(fd_, static_cast<off_t>(DataOffset() + start + bytes)) != 0) {
            lastErrno_.store(errno, std::memory_order_relaxed);
            const int ignored = ftruncate(fd_, static_cast<off_t>(DataOffset() + start));
            (void)ignored;
            return false;
        }
        dataBytes_.store(start + bytes, std::memory_order_release);
        return true;
    }
    static constexpr std::size_t kChunkBytes = 64 * 1024;
    std::vector<std::byte> silence(kChunkBytes, SilenceByte(format_));
    const std::size_t framesPerChunk = kChunkBytes / format_.BytesPerFrame();
    while (frames > 0) {
        const std::size_t run = std::min(frames, framesPerChunk);
        if (!Append(silence.data(), run))
            return false;
        frames -= run;
    }
    return true;
}

bool TakeFile::Finish()
{
    if (!UpdateHeader())
        return false;
    const std::uint64_t data = DataBytes();
    const std::byte pad{0};
    if ((data & 1) && WriteAt(&pad, 1, DataOffset() + data) != 1)
        return false;
    if (ftruncate(fd_, static_cast<off_t>(DataOffset() + data + (data & 1))) != 0) {
        lastErrno_.store(errno, std::memory_order_relaxed);
        return false;
    }
    return true;
}

bool TakeFile::Shared() const
{
    struct stat info{};
    return fstat(fd_, &info) == 0 && info.st_nlink > 1;
}

std::unique_ptr<TakeFile> TakeFile::CopyOf(const TakeFile& take, std::string& why)
{
    auto copy = Create(take.Format(), why);
    if (!copy)
        return nullptr;
    const std::uint64_t data = take.DataBytes();
    if (const int code = posix::CopyBytes(take.fd_, DataOffset(), copy->fd_, DataOffset(), data)) {
        why = "cannot copy the take into " + copy->Path() + ": " + std::strerror(code);
        return nullptr;
    }
    copy->dataBytes_.store(data, std::memory_order_release);
    if (!copy->UpdateHeader()) {
        why = "cannot write the take " + copy->Path() + ": " + copy->LastError();
        return nullptr;
    }
    return copy;
}

std::unique_ptr<TakeFile> TakeFile::CreateSparseForTesting(const AudioFormat& format, std::uint64_t dataBytes,
                                                           std::string& why)
{
    if (format.bitsPerSample != 16 || dataBytes % format.BytesPerFrame() != 0) {
        why = "a sparse take needs 16-bit whole frames";
        return nullptr;
    }
    auto take = Create(format, why);
    if (!take)
        return nullptr;
    if (ftruncate(take->fd_, static_cast<off_t>(DataOffset() + dataBytes)) != 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    take->dataBytes_.store(dataBytes, std::memory_order_release);
    if (!take->UpdateHeader()) {
        why = take->LastError();
        return nullptr;
    }
    return take;
}

bool TakeFile::UpdateHeader()
{
    const auto header = MakeGrowingHeader(format_, DataBytes());
    return WriteAt(header.data(), header.size(), 0) == header.size();
}

} // namespace nivora::audio
