#include "platform/profile/PrivateProfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "AtomicFile.h"
#include "IniText.h"
#include "ProfilePath.h"
#include "TextEncoding.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/posix/Files.h"

using namespace nivora::profile;

namespace {

// The head of the settings file: at most kProfileReadLimit bytes, cut back to
// the end of its last whole line when the file goes on past them, so that a
// value is never taken cut short. Failed as for ReadWholeFile.
FileText ReadProfileHead(const std::string& path)
{
    FileText result;
    // Non-blocking, so that a FIFO put where the file should be cannot hang us.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        result.status = errno == ENOENT ? FileText::Missing : FileText::Failed;
        return result;
    }
    result.status = FileText::Failed;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // One byte past the limit tells whether the file goes on. Room is
        // made for the size fstat saw; it grows only for a file that grew
        // since.
        const std::size_t most = kProfileReadLimit + 1;
        result.text.reserve(std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size) + 1, most));
        if (nivora::posix::ReadToEnd(fd, result.text, most) == 0) {
            if (result.text.size() > kProfileReadLimit) {
                const std::size_t lastEnd = result.text.rfind('\n', kProfileReadLimit - 1);
                result.text.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
            }
            result.status = FileText::Read;
        }
    }
    if (result.status != FileText::Read)
        std::string().swap(result.text);
    close(fd);
    return result;
}

// True when `path` is a file too large to be read whole.
bool IsOverReadLimit(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           static_cast<unsigned long long>(info.st_size) > kProfileReadLimit;
}

// The raw bytes stored under the key, if the file, section and key exist.
std::optional<std::string> ReadRawValue(LPCSTR app, LPCSTR key, LPCSTR file)
{
    if (!app || !key)
        return std::nullopt;
    const std::optional<ProfilePath> where = ResolveProfilePath(file);
    if (!where)
        return std::nullopt;
    try {
        const FileText contents = ReadProfileHead(where->path);
        if (contents.status != FileText::Read)
            return std::nullopt;
        const IniLocation found = LocateKey(contents.text, app, key);
        if (!found.keyFound)
            return std::nullopt;
        return contents.text.substr(found.valueBegin, found.valueEnd - found.valueBegin);
    } catch (const std::exception&) {  // no memory for a huge file: as if unreadable
        return std::nullopt;
    }
}

// Writes to the file that a link points to, so the link stays a link.
std::string FollowLink(const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    if (!real)
        return path;  // missing (or a dangling link): write the name itself
    std::string resolved(real);
    std::free(real);
    return resolved;
}

// Where a write to `file` goes, its folder made when it is the settings
// folder; nothing when there is no such place.
std::optional<std::string> WritablePath(LPCSTR file)
{
    const std::optional<ProfilePath> where = ResolveProfilePath(file);
    if (!where || (where->inSettingsFolder && !EnsureFolder(SettingsFolder())))
        return std::nullopt;
    return FollowLink(where->path);
}

bool IsStorable(LPCSTR app, LPCSTR key, LPCSTR value)
{
    return app && key && value && IsStorableSectionName(app) && IsStorableKeyName(key) &&
           IsStorableValue(value);
}

} // namespace

UINT GetPrivateProfileIntA(LPCSTR app, LPCSTR key, INT def, LPCSTR file)
{
    const std::optional<std::string> raw = ReadRawValue(app, key, file);
    return static_cast<UINT>(raw ? ParseIntPrefix(*raw) : def);
}

DWORD GetPrivateProfileStringA(LPCSTR app, LPCSTR key, LPCSTR def, LPSTR buf, DWORD size,
                               LPCSTR file)
{
    if (!buf || size == 0)
        return 0;
    const std::size_t room = size - 1;
    const std::optional<std::string> raw = ReadRawValue(app, key, file);
    const std::string text = raw ? StoredValueAsUtf8(*raw, room) : std::string(def ? def : "");
    const std::string_view cut = CutUtf8(text, room);
    std::memcpy(buf, cut.data(), cut.size());
    buf[cut.size()] = '\0';
    return static_cast<DWORD>(cut.size());
}

BOOL WritePrivateProfileStringA(LPCSTR app, LPCSTR key, LPCSTR value, LPCSTR file)
{
    if (!IsStorable(app, key, value))
        return FALSE;
    const std::optional<std::string> target = WritablePath(file);
    if (!target)
        return FALSE;
    const std::string& path = *target;
    FolderLock lock(nivora::posix::FolderOf(path));
    // Rewriting would either hold the whole oversized file in memory or drop
    // what lies past the part that is read; the file is left as it is.
    if (IsOverReadLimit(path))
        return FALSE;
    const FileText current = ReadWholeFile(path);
    if (current.status == FileText::Failed)
        return FALSE;
    try {
        const std::string updated =
            WithValue(current.text, TrimBlanks(app), TrimBlanks(key), value);
        return ReplaceFileAtomically(path, updated) ? TRUE : FALSE;
    } catch (const std::exception&) {  // no memory for the new text
        return FALSE;
    }
}

std::shared_ptr<void> nivora::profile::HoldProfileWrites(LPCSTR file)
{
    const std::optional<std::string> target = WritablePath(file);
    if (!target)
        return nullptr;
    return std::make_shared<FolderLock>(nivora::posix::FolderOf(*target));
}
