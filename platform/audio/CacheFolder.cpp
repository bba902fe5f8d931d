#include "CacheFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nivora::audio {

namespace {

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

bool MakeFolder(const std::string& path, std::string& why)
{
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat info{};
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return true;
        why = path + " is not a folder";
        return false;
    }
    why = "cannot create " + path + ": " + std::strerror(errno);
    return false;
}

} // namespace

std::string TakeCacheFolder()
{
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
        return std::string(cache) + "/nivora";
    const std::string home = HomeFolder();
    if (home.empty())
        return {}; // never the root folder's .cache
    return home + "/.cache/nivora";
}

bool EnsureTakeCacheFolder(std::string& why)
{
    const std::string folder = TakeCacheFolder();
    if (folder.empty() || folder[0] != '/') {
        why = "no home folder to keep the take in";
        return false;
    }
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        if (!MakeFolder(folder.substr(0, slash), why))
            return false;
    }
    return MakeFolder(folder, why);
}

} // namespace nivora::audio
