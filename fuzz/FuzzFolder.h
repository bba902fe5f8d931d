#pragma once
// A private scratch folder for one fuzzing process, on a RAM-backed file
// system when there is one (the settings file is fsync'ed on every write,
// which on a disk would slow fuzzing to a crawl). Removed at exit.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace nivora::fuzz {

inline const std::string& ScratchFolder()
{
    // Never destroyed: the exit handler below still needs it.
    static const std::string* folder = [] {
        const std::filesystem::path shm = "/dev/shm";
        const std::filesystem::path base =
            std::filesystem::is_directory(shm) && access(shm.c_str(), W_OK) == 0
                ? shm
                : std::filesystem::temp_directory_path();
        std::string pattern = (base / "nivora-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchFolder(), ignored);
        });
        return new std::string(pattern);
    }();
    return *folder;
}

} // namespace nivora::fuzz
