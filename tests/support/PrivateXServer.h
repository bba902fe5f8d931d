#pragma once
// A real X server of a test's own (Xvfb), and a slow file system of a test's
// own (nivora-slowfs, a FUSE file system from SlowFs.c), for the tests that
// need what the offscreen platform and the cache's disk cannot show: a window
// manager's ping answered, a click queued by the X server, a save that takes
// seconds on a file system that is not the cache's.
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace nivora::test {

class PrivateXServer {
public:
    PrivateXServer() = default;
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Starts Xvfb on the first free display of NIVORA_TEST_DISPLAYS ("first-last",
    // 200-209 by default) and returns once it takes clients. False (with why)
    // when none starts.
    bool Start(std::string& why);
    // ":N", for DISPLAY.
    const std::string& Display() const { return display_; }
    // Kills the server at once, as a display that goes away.
    void Kill();

private:
    pid_t pid_ = -1;
    std::string display_;
};

class SlowFileSystem {
public:
    SlowFileSystem() = default;
    ~SlowFileSystem(); // unmounts, then removes the folders
    SlowFileSystem(const SlowFileSystem&) = delete;
    SlowFileSystem& operator=(const SlowFileSystem&) = delete;

    enum class Locks { Kept, Refused };

    // Mounts, under a new folder in the temporary directory, a file system
    // whose writes go at `bytesPerSecond`; with Locks::Refused every flock()
    // on it fails with ENOLCK. False (with why) when FUSE is not usable here.
    bool Mount(double bytesPerSecond, std::string& why, Locks locks = Locks::Kept);
    // Where to write slowly.
    const std::filesystem::path& Path() const { return mountPoint_; }
    // The file system stops answering, as a disk that hangs: every call that
    // reaches it waits until Resume (or the unmount).
    void Stall();
    void Resume();

private:
    pid_t pid_ = -1;
    std::filesystem::path folder_;
    std::filesystem::path mountPoint_;
};

} // namespace nivora::test
