#pragma once
// Process-wide state a test changes for a while and gives back, each written
// once: an environment variable, the umask, a tmpfs mounted for the test.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace nivora::test {

// Sets (or, with nullopt, removes) an environment variable, and puts back
// what it was, or its absence, when it goes.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : ScopedEnv(name) { Set(value); }
    // Leaves the variable as it is for now, to be Set later.
    explicit ScopedEnv(const char* name) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
    }
    ~ScopedEnv() { Set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Changes the value again while in scope; the original still comes back.
    void Set(const std::optional<std::string>& value) const
    {
        if (value)
            setenv(name_.c_str(), value->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The umask `mask` for the life of the object.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : saved_(umask(mask)) {}
    ~ScopedUmask() { umask(saved_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t saved_;
};

// A tmpfs of `bytes` (mode 0700) mounted on a new folder in the temporary
// directory, unmounted and removed when it goes. Root only.
class TmpfsMount {
public:
    // Null (with why) when no tmpfs can be mounted here.
    static std::unique_ptr<TmpfsMount> Mount(std::uint64_t bytes, std::string& why)
    {
        std::string folder = (std::filesystem::temp_directory_path() / "nivora-tmpfs-XXXXXX").string();
        if (!mkdtemp(folder.data())) {
            why = std::string("cannot create a mount point: ") + std::strerror(errno);
            return nullptr;
        }
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (mount("nivora-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            why = std::string("mounting a tmpfs is not permitted here (") + std::strerror(errno)
                + "; it needs root with CAP_SYS_ADMIN)";
            rmdir(folder.c_str());
            return nullptr;
        }
        return std::unique_ptr<TmpfsMount>(new TmpfsMount(folder));
    }
    ~TmpfsMount()
    {
        umount2(path_.c_str(), MNT_DETACH);
        rmdir(path_.c_str());
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    explicit TmpfsMount(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;
};

} // namespace nivora::test
