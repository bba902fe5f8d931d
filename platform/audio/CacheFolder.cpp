/*
 * Resolves the per-user folder for takes and creates it with mode 0700.
 */
#include "CacheFolder.h"

#include "platform/posix/Files.h"

#include <cstdlib>

namespace nivora::audio {

std::string TakeCacheFolder()
{
    // An unset, empty or relative XDG_CACHE_HOME is ignored, so the home folder is used instead.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
        return std::string(cache) + "/nivora";
    const std::string home = posix::HomeFolder();
    if (home.empty())
        return {}; // never the root folder's .cache
    return home + "/.cache/nivora";
}

bool EnsureTakeCacheFolder(std::string& why)
{
    const std::string folder = TakeCacheFolder();
    if (folder.empty()) {
        why = "no home folder to keep the take in";
        return false;
    }
    // MakeFolders sets why when it fails.
    return posix::MakeFolders(folder, 0700, why);
}

} // namespace nivora::audio
