#pragma once
// A new private folder (mode 0700) in the temporary directory, removed with
// everything in it when the object goes, so test runs leave nothing behind
// in a /tmp that outlives them. Only the process that made it removes it: a
// child forked from that process leaves it to its parent.
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace nivora::test {

class ScopedTempFolder {
public:
    // `stem` names the folder (stem-XXXXXX); Path() is empty when none could
    // be made.
    explicit ScopedTempFolder(const std::string& stem)
    {
        std::error_code error;
        const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
        std::string base = ((error ? std::filesystem::path("/tmp") : temp) / (stem + "-XXXXXX")).string();
        if (mkdtemp(base.data()))
            path_ = base;
    }
    ~ScopedTempFolder()
    {
        if (path_.empty() || getpid() != owner_)
            return;
        // A test may have taken its own rights away from a folder inside to
        // make writing fail; they come back first, or nothing under it goes.
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(path_, ignored);
    }
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
    pid_t owner_ = getpid();
};

} // namespace nivora::test
