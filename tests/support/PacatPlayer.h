#pragma once
// pacat processes of a test's own, s16le at 48 kHz, on the sound server this
// process reaches; each ends with its object.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace nivora::test {

// A pacat (stereo unless told), ended with the object. What it
// says (verbose: its underruns among it) goes into `log`.
class Pacat {
public:
    Pacat(const char* mode, const std::string& rawFile, const std::string& log, const char* option = nullptr,
          int channels = 2)
        : log_(log)
    {
        std::vector<std::string> args = {"pacat", mode, "--verbose", "--rate=48000",
                                         "--channels=" + std::to_string(channels), "--format=s16le", rawFile};
        if (option)
            args.insert(args.begin() + 2, option);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawnp(&pid_, "pacat", &files, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    ~Pacat() { End(); }
    Pacat(const Pacat&) = delete;
    Pacat& operator=(const Pacat&) = delete;
    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    void End()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    // Whether it has said `what` so far.
    bool Said(const std::string& what) const
    {
        std::ifstream in(log_);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find(what) != std::string::npos;
    }

private:
    std::string log_;
    pid_t pid_ = -1;
};

// Plays a raw file into the default sink at the server's default latency,
// which a busy machine cannot starve.
class PacatPlayer : public Pacat {
public:
    PacatPlayer(const std::string& rawFile, int channels, const std::string& log = "/dev/null")
        : Pacat("--playback", rawFile, log, nullptr, channels) {}
    bool Started() const { return Running(); }
};

} // namespace nivora::test
