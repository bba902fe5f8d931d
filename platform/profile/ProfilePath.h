#pragma once
// Where a settings file lives. Private to the platform: the program never
// includes it.
#include <optional>
#include <string>

namespace nivora::profile {

// The per-user settings folder: $XDG_CONFIG_HOME when it is set to an
// absolute path, else ~/.config in the platform's home folder
// (platform/posix/Files.h). Empty when neither can be found.
std::string SettingsFolder();

struct ProfilePath {
    std::string path;
    bool inSettingsFolder = false;  // the name had no folder of its own
};

// A file name without "/" lives in the settings folder; any other name is
// used as it stands. Nothing for a null or empty name, or when the settings
// folder is unknown.
std::optional<ProfilePath> ResolveProfilePath(const char* fileName);

// Creates the settings folder (and its parents) if missing, private to the
// user as settings folders are. False when it cannot be made.
bool EnsureFolder(const std::string& folder);

} // namespace nivora::profile
