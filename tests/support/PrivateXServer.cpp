#include "PrivateXServer.h"

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nivora::test {

namespace {

using namespace std::chrono_literals;

pid_t Spawn(std::vector<std::string> args, int keepFd = -1)
{
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Quiet, and in no terminal's process group: ^C is the test's.
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        if (keepFd >= 0)
            fcntl(keepFd, F_SETFD, 0);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void Stop(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 500 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(10ms);
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

bool TakesClients(const std::string& display)
{
    Display* client = XOpenDisplay(display.c_str());
    if (!client)
        return false;
    XCloseDisplay(client);
    return true;
}

bool Exited(pid_t pid)
{
    return waitpid(pid, nullptr, WNOHANG) == pid;
}

} // namespace

PrivateXServer::~PrivateXServer()
{
    Stop(pid_);
}

void PrivateXServer::Kill()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool PrivateXServer::Start(std::string& why)
{
    int first = 200, last = 209;
    if (const char* range = std::getenv("NIVORA_TEST_DISPLAYS"))
        std::sscanf(range, "%d-%d", &first, &last);
    for (int number = first; number <= last; ++number) {
        if (access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0)
            continue; // another server's
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) {
            why = "no pipe";
            return false;
        }
        const std::string display = ":" + std::to_string(number);
        // No reset when the last client leaves: the check below is one, and
        // a server that resets writes its number again, into the pipe closed
        // by then, and dies of it, under the test that comes next.
        pid_ = Spawn({ "Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
                       "-displayfd", std::to_string(ready[1]) },
                     ready[1]);
        close(ready[1]);
        // Xvfb writes its display number once it takes clients; it ends
        // instead when another server took the number first.
        char written[16] = {};
        pollfd wait{ ready[0], POLLIN, 0 };
        const bool started = poll(&wait, 1, 20000) == 1 && read(ready[0], written, sizeof written - 1) > 0;
        close(ready[0]);
        // The number it reports is the one it took, and a client gets in: a
        // server that said so and died anyway, or another server's leftover
        // socket, is no server of ours.
        if (started && std::atoi(written) == number && TakesClients(display) && !Exited(pid_)) {
            display_ = display;
            return true;
        }
        Stop(pid_);
    }
    why = "no Xvfb started on displays :" + std::to_string(first) + " to :" + std::to_string(last);
    return false;
}

SlowFileSystem::~SlowFileSystem()
{
    if (pid_ > 0) {
        Resume();
        const pid_t unmount = Spawn({ "fusermount3", "-u", "-z", mountPoint_.string() });
        waitpid(unmount, nullptr, 0);
        Stop(pid_);
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

void SlowFileSystem::Stall()
{
    if (pid_ > 0)
        kill(pid_, SIGSTOP);
}

void SlowFileSystem::Resume()
{
    if (pid_ > 0)
        kill(pid_, SIGCONT);
}

bool SlowFileSystem::Mount(double bytesPerSecond, std::string& why, Locks locks)
{
    std::string base = (std::filesystem::temp_directory_path() / "nivora-slowfs-XXXXXX").string();
    if (!mkdtemp(base.data())) {
        why = "no temporary folder";
        return false;
    }
    folder_ = base;
    mountPoint_ = folder_ / "mount";
    std::filesystem::create_directories(folder_ / "backing");
    std::filesystem::create_directories(mountPoint_);
    struct stat before{};
    stat(mountPoint_.c_str(), &before);
    std::vector<std::string> command{ NIVORA_SLOWFS, (folder_ / "backing").string(), mountPoint_.string(),
                                      std::to_string(bytesPerSecond) };
    if (locks == Locks::Refused)
        command.push_back("--refuse-locks");
    command.insert(command.end(), { "-o", "default_permissions" });
    pid_ = Spawn(command);
    // Mounted once the mount point is a file system of its own.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        struct stat now{};
        if (stat(mountPoint_.c_str(), &now) == 0 && now.st_dev != before.st_dev)
            return true;
        if (Exited(pid_)) {
            pid_ = -1;
            why = "nivora-slowfs could not mount (is /dev/fuse usable?)";
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            why = "nivora-slowfs did not mount in 20 s";
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
}

} // namespace nivora::test
