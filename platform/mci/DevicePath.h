#pragma once
// How a path written for the original platform names a file here:
//  - backslash and slash both separate folders;
//  - a leading drive "C:" (either case) is the user's home folder, so "C:\rec"
//    and "c:/rec" are ~/rec and "C:" alone is ~;
//  - no other drive exists: a path on one has no mapping;
//  - any other path is used as it stands (absolute, or relative to the
//    process's working folder).
// Bytes other than the separators are kept as they are (UTF-8 names work).
#include <optional>
#include <string>
#include <string_view>

namespace nivora::mci {

// Null when the path names a drive that does not exist or home is empty.
// The device passes the platform's one home folder (platform/posix/Files.h).
std::optional<std::string> MapDevicePath(std::string_view path, std::string_view home);

} // namespace nivora::mci
