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
#include <string_view>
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

std::string TakeFileTemplate(const std::string& folder)
{
    char stamp[32] = "take";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "take-%Y%m%d-%H%M%S", &local);
    return folder + "/" + stamp + "-" + std::to_string(getpid()) + "-XXXXXX.wav";
}

// The process that made a take, from its name "take-...-<pid>-XXXXXX.wav";
// 0 for a file that is not a take.
pid_t TakeOwner(std::string_view name)
{
    if (name.size() <= kTakePrefix.size() + kTakeSuffix.size() || name.substr(0, kTakePrefix.size()) != kTakePrefix
        || name.substr(name.size() - kTakeSuffix.size()) != kTakeSuffix)
        return 0;
    name.remove_suffix(kTakeSuffix.size());
    const std::size_t unique = name.rfind('-');
    if (unique == std::string_view::npos || name.size() - unique != 7)
        return 0;
    name = name.substr(0, unique);
    const std::size_t dash = name.rfind('-');
    const std::string_view digits = name.substr(dash + 1);
    if (digits.empty() || digits.size() > 9)
        return 0;
    pid_t pid = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

bool ProcessAlive(pid_t pid)
{
    return kill(pid, 0) == 0 || errno != ESRCH;
}

} // namespace

std::size_t TakeFile::RemoveOrphanedTakes()
{
    const std::string folder = TakeCacheFolder();
    DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
    if (!dir)
        return 0;
    const std::time_t now = std::time(nullptr);
    std::size_t removed = 0;
    while (const dirent* entry = readdir(dir)) {
        const pid_t owner = TakeOwner(entry->d_name);
        if (owner <= 0 || owner == getpid() || ProcessAlive(owner))
            continue;
        struct stat info{};
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        const bool holdsAudio = static_cast<std::uint64_t>(info.st_size) > DataOffset();
        if (holdsAudio && now - info.st_mtime < kOrphanKeepSeconds)
            continue;
        if (unlinkat(dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
    }
    closedir(dir);
    return removed;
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
    std::string path = TakeFileTemplate(TakeCacheFolder());
    const int fd = mkostemps(path.data(), 4, O_CLOEXEC);
    if (fd < 0) {
        why = "cannot create a take in " + TakeCacheFolder() + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<TakeFile> take(new TakeFile(format, std::move(path), fd));
    if (!take->UpdateHeader()) {
        why = "cannot write the take " + take->Path() + ": " + take->LastError();
        return nullptr;
    }
    return take;
}

TakeFile::TakeFile(const AudioFormat& format, std::string path, int fd)
    : format_(format), path_(std::move(path)), fd_(fd)
{
}

TakeFile::~TakeFile()
{
    close(fd_);
    unlink(path_.c_str());
}

std::string TakeFile::LastError() const
{
    const int code = lastErrno_.load(std::memory_order_relaxed);
    return code ? std::strerror(code) : "no error";
}

std::size_t TakeFile::WriteAt(const std::byte* data, std::size_t bytes, std::uint64_t offset)
{
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = pwrite(fd_, data + done, bytes - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            lastErrno_.store(n < 0 ? errno : ENOSPC, std::memory_order_relaxed);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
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
