#pragma once
// Where takes being recorded live: $XDG_CACHE_HOME/nivora when that variable
// holds an absolute path, else ~/.cache/nivora in the platform's home folder
// (platform/posix/Files.h). On disk, never in memory. Private to the
// platform: the program never includes it.
#include <string>

namespace nivora::audio {

// The folder's path; it is not created. Empty when there is no home folder.
std::string TakeCacheFolder();

// Creates the folder (and its parents) when missing, private to the user
// (0700). On failure (no home folder, a file in the way, no permission)
// returns false and sets why to one line naming the path.
bool EnsureTakeCacheFolder(std::string& why);

} // namespace nivora::audio
