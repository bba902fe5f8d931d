/*
 * Maps a settings-file name to a path: a name holding "/" is used as given, a bare name goes into
 * SettingsFolder, which EnsureFolder can create with mode 0700.
 */
#include "ProfilePath.h"

#include "platform/posix/Files.h"

#include <cstdlib>
#include <cstring>

namespace nivora::profile {

std::string SettingsFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty XDG_CONFIG_HOME is ignored in favour of the home folder.
    if (config && config[0] == '/')
        return config;
    const std::string home = posix::HomeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

std::optional<ProfilePath> ResolveProfilePath(const char* fileName)
{
    if (!fileName || !*fileName)
        return std::nullopt;
    if (std::strchr(fileName, '/'))
        return ProfilePath{fileName, false};
    const std::string folder = SettingsFolder();
    if (folder.empty())
        return std::nullopt;
    return ProfilePath{folder + "/" + fileName, true};
}

bool EnsureFolder(const std::string& folder)
{
    std::string ignored;
    return posix::MakeFolders(folder, 0700, ignored);
}

} // namespace nivora::profile
