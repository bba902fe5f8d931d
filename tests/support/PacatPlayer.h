#pragma once
// A pacat of the test's own, playing a raw file (s16le at 48 kHz) into the
// sound server this process reaches, at the server's default latency, which
// a busy machine cannot starve; ended with the object.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace nivora::test {

class PacatPlayer {
public:
    // What pacat says goes into `log`.
    PacatPlayer(const std::string& rawFile, int channels, const std::string& log = "/dev/null")
    {
        std::vector<std::string> args = {"pacat", "--playback", "--rate=48000",
                                         "--channels=" + std::to_string(channels), "--format=s16le", rawFile};
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawnp(&pid_, "pacat", &files, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    ~PacatPlayer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    PacatPlayer(const PacatPlayer&) = delete;
    PacatPlayer& operator=(const PacatPlayer&) = delete;
    bool Started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

} // namespace nivora::test
