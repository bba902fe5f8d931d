#include "platform/power/Wake.h"

#include "PowerTesting.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nivora {

namespace {

// What the dialog asked for, in order: an alarm at a second, or none.
struct Wish {
    bool wake;
    std::time_t alarm;
};

// A helper that says nothing for this long is taken for broken; only the
// wake thread waits for it.
constexpr int kStatusLimitMs = 30000;

// Everything below `mutex` is shared with the dialog's thread; the helper's
// process and socket belong to the wake thread alone.
struct WakeThread {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Wish> wishes;
    bool busy = false;
    std::string helperForTesting;
    std::atomic<pid_t> helper = -1;
    int socket = -1;
};

std::atomic<bool> g_failureReported = false;

WakeThread& Shared()
{
    // Never destroyed: the thread waits on it until the process ends, and
    // its end is what ends the helper (the helper's parent-death signal).
    static WakeThread* shared = new WakeThread;
    return *shared;
}

void ReportOnce(const std::string& why)
{
    if (g_failureReported.exchange(true))
        return;
    const QString name = QCoreApplication::applicationName();
    std::fprintf(stderr, "%s: the computer will not be woken for a reservation (%s)\n",
                 (name.isEmpty() ? QStringLiteral("nivora") : name).toLocal8Bit().constData(), why.c_str());
    std::fflush(stderr);
}

// Next to the executable in the build tree, in libexec when installed.
std::string HelperPath(const std::string& forTesting)
{
    if (!forTesting.empty())
        return forTesting;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path dir = self.parent_path();
    for (const std::filesystem::path& candidate : {dir / "nivora-wake", dir / "../libexec/nivora/nivora-wake"})
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.lexically_normal();
    return {};
}

// On the wake thread.
void StopHelper(WakeThread& w)
{
    const pid_t pid = w.helper.load();
    if (pid < 0)
        return;
    close(w.socket);  // end of file: the helper ends, and its alarm with it
    w.socket = -1;
    // One that does not end at its end of file is stuck, not reading: it is
    // killed, so that no alarm stays behind.
    for (int waited = 0; waitpid(pid, nullptr, WNOHANG) == 0; ++waited) {
        if (waited == kStatusLimitMs / 10) {
            kill(pid, SIGKILL);
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        usleep(10000);
    }
    w.helper = -1;
}

// The helper's one status line, without its newline; empty when it ends or
// says nothing in time.
std::string ReadStatus(int socket)
{
    std::string line;
    char c;
    pollfd ready{socket, POLLIN, 0};
    while (line.size() < 32 && poll(&ready, 1, kStatusLimitMs) == 1 && read(socket, &c, 1) == 1) {
        if (c == '\n')
            return line;
        line += c;
    }
    return {};
}

// On the wake thread. Leaves no helper when it cannot be used.
void StartHelper(WakeThread& w, const std::string& path)
{
    if (path.empty()) {
        ReportOnce("its helper nivora-wake is not installed");
        return;
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        ReportOnce(std::string("no socket for its helper: ") + std::strerror(errno));
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    char name[] = "nivora-wake";
    char* argv[] = {name, nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (failed != 0) {
        close(ends[0]);
        ReportOnce(path + " does not start: " + std::strerror(failed));
        return;
    }
    w.helper = pid;
    w.socket = ends[0];
    const std::string status = ReadStatus(w.socket);
    if (status == "ready")
        return;
    if (status == "no-wake-clock") {
        ReportOnce("this computer has no clock that can wake it");
        return;
    }
    ReportOnce(status == "no-permission" ? path + " lacks its capability cap_wake_alarm"
                                         : path + " does not work (" + (status.empty() ? "no answer" : status) + ")");
    StopHelper(w);
}

void Carry(WakeThread& w, const Wish& wish, const std::string& path)
{
    if (!wish.wake) {
        StopHelper(w);
        return;
    }
    const std::string line = std::to_string(wish.alarm) + "\n";
    auto sent = [&] {
        return send(w.socket, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
    };
    if (w.helper < 0)
        StartHelper(w, path);
    if (w.helper < 0 || sent())
        return;
    // A helper that ended on its own (killed by someone) is started again
    // once: its alarm went with it.
    StopHelper(w);
    StartHelper(w, path);
    if (w.helper >= 0 && !sent()) {
        ReportOnce(path + " ends as soon as it starts");
        StopHelper(w);
    }
}

void Run(WakeThread& w)
{
    std::unique_lock lock(w.mutex);
    for (;;) {
        w.changed.wait(lock, [&] { return !w.wishes.empty(); });
        const Wish wish = w.wishes.front();
        w.wishes.pop_front();
        w.busy = true;
        const std::string path = HelperPath(w.helperForTesting);
        lock.unlock();
        Carry(w, wish, path);
        lock.lock();
        w.busy = false;
        w.changed.notify_all();
    }
}

void Post(const Wish& wish)
{
    WakeThread& w = Shared();
    static std::once_flag started;
    std::call_once(started, [&w] { std::thread([&w] { Run(w); }).detach(); });
    std::lock_guard lock(w.mutex);
    w.wishes.push_back(wish);
    w.changed.notify_all();
}

// Whether the dialog has asked for an alarm since the last NoWake; the
// dialog's thread only.
bool g_wanted = false;

} // namespace

void WakeBefore(std::time_t dueSecond)
{
    g_wanted = true;
    // A second before the epoch is not a line the helper takes; an alarm
    // that far in the past wakes nothing either way.
    Post({true, std::max<std::time_t>(dueSecond - kWakeLeadSeconds, 1)});
}

void NoWake()
{
    if (!g_wanted)
        return;
    g_wanted = false;
    Post({false, 0});
}

namespace power {

void SettleWake()
{
    WakeThread& w = Shared();
    std::unique_lock lock(w.mutex);
    w.changed.wait(lock, [&] { return w.wishes.empty() && !w.busy; });
}

void ResetWake()
{
    NoWake();
    SettleWake();
    std::lock_guard lock(Shared().mutex);
    Shared().helperForTesting.clear();
    g_failureReported = false;
}

void SetWakeHelperForTesting(const std::string& path)
{
    std::lock_guard lock(Shared().mutex);
    Shared().helperForTesting = path;
}

pid_t WakeHelperPid()
{
    return Shared().helper.load();
}

} // namespace power

} // namespace nivora
