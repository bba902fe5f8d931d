#pragma once
// Whole-file reading and atomic replacement, for files small enough to hold
// in memory (a settings file; a huge one still works, it just costs memory).
// Private to the platform: the program never includes it. The replacement
// itself follows the platform's one rule (platform/posix/Files.h).
#include <mutex>
#include <string>
#include <string_view>

namespace nivora::profile {

struct FileText {
    enum Status { Read, Missing, Failed } status = Missing;
    std::string text;
};

// Reads the whole regular file. Missing: there is no file (ENOENT). Failed:
// anything else (no permission, not a regular file, an I/O error, no memory).
FileText ReadWholeFile(const std::string& path);

// Replaces `path` by a file holding exactly `content`: writes a uniquely named
// temporary file in the same folder, flushes it to disk, then renames it over
// `path`, so a reader sees the old or the new file, never a part of one. An
// existing file's permission bits carry over; a new file gets 0666 less the
// umask. On failure `path` is untouched and no temporary file is left.
bool ReplaceFileAtomically(const std::string& path, std::string_view content);

// Serialises read-change-replace cycles on files in one folder among the
// processes that use this lock (an advisory lock on the folder itself).
// Within one process it is a recursive lock: other threads wait, while the
// thread that holds it may take it again, so it can hold the folder across a
// group of writes that each take it. A FolderLock is released on the thread
// that took it. Locking is best effort: where the
// file system offers none, it goes on without it, since a lost update is
// still better than no write at all.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    std::unique_lock<std::recursive_mutex> m_threadLock;
    std::string m_folder;
};

} // namespace nivora::profile
