#include "platform/mci/TakeSaver.h"

#include "platform/audio/WavLayout.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nivora::mci {

namespace {

std::string Describe(const std::string& what, int code)
{
    return what + ": " + std::strerror(code);
}

bool WriteAll(int fd, const void* data, std::size_t bytes, std::uint64_t offset)
{
    const auto* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = pwrite(fd, p, bytes, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        p += n;
        bytes -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Copies through user space when the kernel cannot copy between the files.
bool CopyByReading(int from, std::uint64_t fromOffset, int to, std::uint64_t toOffset,
                   std::uint64_t bytes)
{
    std::vector<char> buffer(1 << 20);
    while (bytes > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, buffer.size()));
        const ssize_t n = pread(from, buffer.data(), want, static_cast<off_t>(fromOffset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO; // the take is shorter than it said
            return false;
        }
        if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(n), toOffset))
            return false;
        fromOffset += static_cast<std::uint64_t>(n);
        toOffset += static_cast<std::uint64_t>(n);
        bytes -= static_cast<std::uint64_t>(n);
    }
    return true;
}

// Copies in the kernel (no pass through user space), as cp does.
bool CopyRange(int from, std::uint64_t fromOffset, int to, std::uint64_t toOffset, std::uint64_t bytes)
{
    auto in = static_cast<off_t>(fromOffset);
    auto out = static_cast<off_t>(toOffset);
    while (bytes > 0) {
        const ssize_t n = copy_file_range(from, &in, to, &out, bytes, 0);
        if (n > 0) {
            bytes -= static_cast<std::uint64_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
            return CopyByReading(from, static_cast<std::uint64_t>(in), to, static_cast<std::uint64_t>(out), bytes);
        if (n == 0)
            errno = EIO;
        return false;
    }
    return true;
}

// Creates a new, hidden file in folder; -1 (errno set) on failure.
int CreateBeside(const std::string& folder, std::string& path)
{
    static std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "/.nivora-save-%016llx.tmp",
                      static_cast<unsigned long long>(random()));
        path = folder + name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool WriteWav(int fd, const audio::TakeFile& take, std::uint64_t dataBytes)
{
    std::uint64_t dataOffset;
    if (audio::FitsClassicWav(dataBytes)) {
        const auto header = audio::MakeClassicHeader(take.Format(), dataBytes);
        dataOffset = header.size();
        if (!WriteAll(fd, header.data(), header.size(), 0))
            return false;
    } else {
        const auto header = audio::MakeRf64Header(take.Format(), dataBytes);
        dataOffset = header.size();
        if (!WriteAll(fd, header.data(), header.size(), 0))
            return false;
    }
    if (!CopyRange(take.Descriptor(), audio::TakeFile::DataOffset(), fd, dataOffset, dataBytes))
        return false;
    const char pad = 0;
    return (dataBytes & 1) == 0 || WriteAll(fd, &pad, 1, dataOffset + dataBytes);
}

// Splits target into its folder and checks it names a file that may be
// (re)placed. False (with why) otherwise.
bool CheckTarget(const std::string& target, std::string& folder, std::string& why)
{
    const std::size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        why = "\"" + target + "\" names no file";
        return false;
    }
    folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    struct stat info{};
    if (stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        why = "\"" + target + "\" is a folder";
        return false;
    }
    return true;
}

} // namespace

bool SaveTakeAs(const audio::TakeFile& take, std::uint64_t dataBytes, const std::string& target,
                std::string& why)
{
    std::string folder;
    if (!CheckTarget(target, folder, why))
        return false;
    std::string temporary;
    const int fd = CreateBeside(folder, temporary);
    if (fd < 0) {
        why = Describe("cannot create a file in " + folder, errno);
        return false;
    }
    bool written = WriteWav(fd, take, dataBytes);
    int code = written ? 0 : errno;
    if (close(fd) != 0 && written) {
        written = false;
        code = errno;
    }
    if (written && rename(temporary.c_str(), target.c_str()) != 0) {
        written = false;
        code = errno;
    }
    if (!written) {
        unlink(temporary.c_str());
        why = Describe("cannot write " + target, code);
    }
    return written;
}

} // namespace nivora::mci
