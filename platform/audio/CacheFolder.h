#pragma once
// Where takes being recorded live: $XDG_CACHE_HOME/nivora when that variable
// holds an absolute path, else ~/.cache/nivora. On disk, never in memory.
#include <string>

namespace nivora::audio {

// The folder's path; it is not created.
std::string TakeCacheFolder();

// Creates the folder (and its parents) when missing. On failure returns false
// and sets why.
bool EnsureTakeCacheFolder(std::string& why);

} // namespace nivora::audio
