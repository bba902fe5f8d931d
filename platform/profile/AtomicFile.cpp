#include "AtomicFile.h"

#include <atomic>
#include <map>
#include <mutex>
#include <cerrno>
#include <fcntl.h>
#include <exception>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nivora::profile {

namespace {

bool ReadAll(int fd, std::string& out)
{
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out.append(chunk, static_cast<std::size_t>(n));
    }
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A name no other writer uses at the same moment: process id, a counter for
// threads of one process, and randomness for pid reuse across namespaces.
std::string TemporaryNameFor(const std::string& path)
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    const std::string folder = FolderOf(path);
    const std::string base = path.substr(path.find_last_of('/') + 1);
    return folder + "/." + base + ".tmp-" + std::to_string(getpid()) + "-" +
           std::to_string(counter++) + "-" + std::to_string(random());
}

int CreateTemporary(const std::string& path, std::string& tempPath)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = TemporaryNameFor(path);
        const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);  // durability of the rename; the replacement is done either way
    close(fd);
}

bool FillTemporary(int fd, const std::string& path, std::string_view content)
{
    struct stat original;
    if (stat(path.c_str(), &original) == 0 && fchmod(fd, original.st_mode & 07777) != 0)
        return false;
    return WriteAll(fd, content) && fsync(fd) == 0;
}

} // namespace

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

FileText ReadWholeFile(const std::string& path)
{
    FileText result;
    // Non-blocking, so that a FIFO put where the file should be cannot hang us.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        result.status = errno == ENOENT ? FileText::Missing : FileText::Failed;
        return result;
    }
    struct stat info;
    result.status = FileText::Failed;
    try {
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            result.text.reserve(static_cast<std::size_t>(info.st_size));
            if (ReadAll(fd, result.text))
                result.status = FileText::Read;
        }
    } catch (const std::exception&) {  // no memory for a huge file
        result.text.clear();
        result.text.shrink_to_fit();
    }
    if (result.status != FileText::Read)
        result.text.clear();
    close(fd);
    return result;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view content)
{
    std::string tempPath;
    const int fd = CreateTemporary(path, tempPath);
    if (fd < 0)
        return false;
    const bool filled = FillTemporary(fd, path, content);
    const bool closed = close(fd) == 0;
    if (!filled || !closed || rename(tempPath.c_str(), path.c_str()) != 0) {
        unlink(tempPath.c_str());
        return false;
    }
    SyncFolder(FolderOf(path));
    return true;
}

namespace {

// flock() conflicts between two descriptors even within one process, so the
// process keeps one descriptor per locked folder and counts its holders.
struct HeldFolder {
    int fd = -1;
    int holders = 0;
};

// Held by every FolderLock for its whole life: it keeps the other threads of
// this process out and guards g_held.
std::recursive_mutex g_writers;
std::map<std::string, HeldFolder> g_held;

} // namespace

FolderLock::FolderLock(const std::string& folder)
    : m_threadLock(g_writers)
    , m_folder(folder)
{
    HeldFolder& held = g_held[m_folder];
    if (held.holders++ > 0)
        return;
    held.fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (held.fd < 0)
        return;
    while (flock(held.fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

FolderLock::~FolderLock()
{
    const auto it = g_held.find(m_folder);
    if (it == g_held.end() || --it->second.holders > 0)
        return;
    if (it->second.fd >= 0)
        close(it->second.fd);  // closing releases the lock
    g_held.erase(it);
}

} // namespace nivora::profile
