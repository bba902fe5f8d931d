#pragma once
// The file-system rules of the platform, each written once: where the home
// folder is, how a folder is made, how a whole file takes its name (replacing
// an older one, or only where no file has the name), how a finished file gets
// a second name, how bytes are copied between files, how a read or a write
// is done whole, and how a new name is made durable. Private to the platform
// libraries (profile, audio, mci); the program (app/, recording/, ui/) never
// includes it.
//
// Every function may be called from any thread; none keeps state besides the
// per-thread source of temporary names. Failures are returned, never thrown:
// as an errno value (0 for success) or, where a step of the caller's own can
// fail too, as false with a one-line `why` that names the path.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

namespace nivora::posix {

// The user's home folder: $HOME when it holds an absolute path, else the
// password database's entry for the real user id when that is absolute, else
// empty (the caller fails cleanly; it never falls back to "/" or ".").
std::string HomeFolder();

// The folder part of a path: "." when it has none, "/" for a name in the root.
std::string FolderOf(const std::string& path);

// Makes `folder` and any missing parents, each new one with `mode` (less the
// umask, as mkdir does). True when `folder` is a folder afterwards, whoever
// made it; otherwise false, with why ("<path> is not a folder", "cannot
// create <path>: <reason>").
bool MakeFolders(const std::string& folder, mode_t mode, std::string& why);

// Makes the names created, renamed or removed in `folder` durable (fsync on
// the folder). Best effort: the change itself has happened either way.
void SyncFolder(const std::string& folder);

// The process's file mode creation mask, read without changing it.
mode_t CurrentUmask();

// Writes the content of a new file into fd (a new, empty regular file opened
// for writing); false, with why, when it cannot.
using FileFiller = std::function<bool(int fd, std::string& why)>;

// How WriteWholeFile puts the finished file under its name.
enum class Placement {
    // Over an existing file of that name, in one step (rename): a reader sees
    // the old file or the new one. The old file's permission bits carry over.
    Replace,
    // Only where no file has the name (renameat2 with RENAME_NOREPLACE, or a
    // hard link where the file system lacks that flag). A taken name fails
    // with EEXIST and leaves the file that has it untouched.
    NoReplace,
};

// Writes a whole file at `path`: `fill` writes it in the target's folder as
// a file with no name (O_TMPFILE) where the file system allows, else under a
// unique hidden name there; it is flushed to disk (fsync), then it takes the
// name as `placement` says and the folder is synced. A process killed while
// writing an unnamed file leaves nothing; one killed while writing under a
// hidden name leaves that name behind. A new file
// gets 0666 less the umask. The name never holds a part of the file, and on
// any failure nothing is left behind: false, with why, and `error` (when
// given) is the errno of the failing step (EEXIST for a taken name; 0 when
// `fill` failed).
bool WriteWholeFile(const std::string& path, Placement placement, const FileFiller& fill, std::string& why,
                    int* error = nullptr);

// Removes from `folder` the hidden files that WriteWholeFile left where a
// writer was killed mid-file (on file systems with no unnamed files): those
// of its naming that no writer holds and that nothing wrote to for a minute.
void RemoveLeftTemporaries(const std::string& folder);

// Tests only: false makes WriteWholeFile write under a hidden name, as on a
// file system that has no unnamed files; true (the default) undoes that.
void SetUnnamedFilesForTesting(bool allowed);

// Gives the finished file at `existing` the second name `target` (a hard
// link), only where no file has that name. 0, or the errno of link(2):
// EEXIST when the name is taken, EXDEV when the two are on different file
// systems (or mounts), EPERM/EMLINK/EOPNOTSUPP where the file system cannot.
// The caller syncs the file's data before and the folder after.
int LinkNoReplace(const std::string& existing, const std::string& target);

// Whole transfers: each goes on after a signal (EINTR) and after a short
// transfer until all is done, so that no caller writes that loop again.

// Writes the `bytes` bytes at `data` into `fd` at `offset`; the file offset
// does not move. 0, or the errno of the write that failed (ENOSPC where one
// wrote nothing and gave no reason); `written` (when given) is how many bytes
// reached the file either way.
int PWriteAll(int fd, const void* data, std::size_t bytes, std::uint64_t offset, std::size_t* written = nullptr);

// Reads exactly `bytes` bytes of `fd` at `offset` into `data`; the file
// offset does not move. 0, or the errno of the read that failed; EIO when
// the file ends first.
int PReadAll(int fd, void* data, std::size_t bytes, std::uint64_t offset);

// Appends to `out` what `fd` holds from its file offset to its end, or only
// its first `most` bytes. 0, or the errno of the read that failed (ENOMEM
// when `out` cannot grow); `out` then holds what was read before it.
int ReadToEnd(int fd, std::string& out, std::size_t most = SIZE_MAX);

// Copies `bytes` bytes from `in` at `inOffset` to `out` at `outOffset`,
// through copy_file_range (the kernel copies; file systems that can share
// blocks do); where that cannot (EXDEV, ENOSYS, EINVAL, EOPNOTSUPP: across
// file systems, say) through sendfile, and where even that cannot, through
// read and write. 0, or an errno; EIO when `in` ends before `bytes`.
// Neither descriptor's file offset moves.
int CopyBytes(int in, std::uint64_t inOffset, int out, std::uint64_t outOffset, std::uint64_t bytes);

} // namespace nivora::posix
