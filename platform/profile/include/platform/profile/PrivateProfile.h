#pragma once
// Private profile (INI) files: named values in sections, one file per program.
//
// The file: a name without "/" means that file in the per-user settings folder
// ($XDG_CONFIG_HOME, else ~/.config), which a write creates when missing; any
// other name is a path used as it stands. Lines end in CR LF (LF alone reads
// too). A section starts with "[name]"; a value is "key=value" with no blanks
// around "=" as written (blanks around names read fine). Section and key names
// are matched with surrounding blanks trimmed and ASCII case ignored. Values
// are UTF-8; a stored value that is not valid UTF-8 is read as code page 932,
// so files from the original platform keep their Japanese texts.
//
// Safety: a missing, unreadable, damaged or binary file reads as far as it
// can and otherwise gives the defaults; each call reads the file once, in
// linear time. Only the first kProfileReadLimit bytes of a file are read (up
// to the end of the last whole line in them), so a file of any size costs at
// most that much memory and time; a file larger than that is never written. Each write replaces the whole file atomically (temporary file,
// fsync, rename) while holding an advisory lock on its folder, so processes
// writing at once never leave a mixed or cut file and lose no other key's
// update. All functions may be called from any thread.
#include "platform/wintypes.h"

#include <cstddef>

// How much of a settings file is read: 1 MiB, some ten thousand times what
// the program writes into it.
inline constexpr std::size_t kProfileReadLimit = std::size_t{1} << 20;

// The integer under `key` in section `app`, as its signed 32-bit bits: blanks,
// an optional sign, then the decimal digits up to the first other character
// ("12abc" is 12, "abc" and "" are 0). A number beyond the 32-bit range is
// clamped to 2147483647 or -2147483648. A missing file, section or key (or a
// null name) gives `def`.
UINT GetPrivateProfileIntA(LPCSTR app, LPCSTR key, INT def, LPCSTR file);

// Copies the text under `key` in section `app`, or `def` (null: "") when the
// file, section or key is missing or a name is null, into `buf` as a
// NUL-terminated UTF-8 string of at most size - 1 bytes. A longer text is cut
// back to the last whole UTF-8 character that fits, never inside one.
// Returns the number of bytes copied, without the NUL; 0 and nothing written
// when `buf` is null or `size` is 0. (Listing sections or keys with a null
// name is not offered.)
DWORD GetPrivateProfileStringA(LPCSTR app, LPCSTR key, LPCSTR def, LPSTR buf, DWORD size,
                               LPCSTR file);

// Sets `key` in section `app` to `value`, creating the file, the section and
// the key as needed: an existing key keeps its line, a new key becomes the
// last of its section, a new section goes at the end of the file. Refused
// (FALSE, file unchanged) when the write could not read back the same: a
// null argument, a value with CR or LF or that is not valid UTF-8, a section
// or key name with "]", "=", CR or LF, or a key name beginning with "[".
// Also FALSE when the existing file cannot be read or is larger than
// kProfileReadLimit (it is left alone rather than replaced by one that would
// lose its other keys or its tail) or the new one cannot
// be written. (Deleting keys or sections with a null argument is not offered.)
BOOL WritePrivateProfileStringA(LPCSTR app, LPCSTR key, LPCSTR value, LPCSTR file);

#include <memory>

namespace nivora::profile {

// Holds off other processes' writes to `file` (named as above) until the
// returned object is released, so that a group of writes from this process
// lands as one version: two programs storing all their settings at the same
// moment leave the file of one or of the other, never a mix. Writes from this
// process go on meanwhile. Null when the folder cannot be made or locked.
std::shared_ptr<void> HoldProfileWrites(LPCSTR file);

} // namespace nivora::profile
