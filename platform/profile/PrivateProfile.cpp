#include "platform/profile/PrivateProfile.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/posix/Files.h"
#include "platform/profile/AtomicFile.h"
#include "platform/profile/IniText.h"
#include "platform/profile/ProfilePath.h"
#include "platform/profile/TextEncoding.h"

using namespace nivora::profile;

namespace {

// The raw bytes stored under the key, if the file, section and key exist.
std::optional<std::string> ReadRawValue(LPCSTR app, LPCSTR key, LPCSTR file)
{
    if (!app || !key)
        return std::nullopt;
    const std::optional<ProfilePath> where = ResolveProfilePath(file);
    if (!where)
        return std::nullopt;
    try {
        const FileText contents = ReadWholeFile(where->path);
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
