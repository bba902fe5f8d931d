#include "AtomicFile.h"

#include "platform/posix/Files.h"

#include <map>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <exception>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nivora::profile {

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
            if (posix::ReadToEnd(fd, result.text) == 0)
                result.status = FileText::Read;
        }
    } catch (const std::exception&) {  // no memory for a huge file
    }
    if (result.status != FileText::Read)
        std::string().swap(result.text);
    close(fd);
    return result;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view content)
{
    std::string why;
    return posix::WriteWholeFile(
        path, posix::Placement::Replace,
        [content](int fd, std::string& problem) {
            const int code = posix::PWriteAll(fd, content.data(), content.size(), 0);
            if (code != 0)
                problem = std::strerror(code);
            return code == 0;
        },
        why);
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
