#pragma once
// The wake helper as the package installs it, for tests: a copy of the built
// nivora-wake given cap_wake_alarm by setcap (as the postinst does) or left
// without it, run for the unprivileged user nobody through a small launcher,
// and the alarm it holds, read from the kernel's own account of its timer
// file descriptor (/proc/PID/fdinfo).
#include "tests/support/ScopedTempFolder.h"

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <signal.h>
#include <sstream>
#include <string>
#include <thread>
#include <time.h>

namespace nivora::test {

class WakeHelperCopy {
public:
    // `capable`: given cap_wake_alarm. Ok() is false (with Why()) when the
    // copy or its capability cannot be made here.
    WakeHelperCopy(const std::string& built, bool capable) : folder_("nivora-wake")
    {
        namespace fs = std::filesystem;
        const fs::path dir = folder_.Path();
        std::error_code error;
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec, error);
        const fs::path helper = dir / "nivora-wake";
        fs::copy_file(built, helper, error);
        if (error) {
            why_ = "cannot copy " + built + ": " + error.message();
            return;
        }
        if (capable && std::system(("/usr/sbin/setcap cap_wake_alarm+ep '" + helper.string() + "'").c_str()) != 0) {
            why_ = "setcap cannot give the copy its capability here";
            return;
        }
        launcher_ = dir / "as-nobody";
        std::ofstream(launcher_) << "#!/bin/sh\nexec /usr/bin/setpriv --reuid=nobody --regid=nogroup --clear-groups '"
                                 << helper.string() << "'\n";
        fs::permissions(launcher_, fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_read, error);
        ok_ = !error;
    }
    bool Ok() const { return ok_; }
    const std::string& Why() const { return why_; }
    // What the program is to start in place of the installed helper.
    std::string Launcher() const { return launcher_.string(); }

private:
    ScopedTempFolder folder_;
    std::filesystem::path launcher_;
    std::string why_;
    bool ok_ = false;
};

// One kernel alarm timer as /proc tells it.
struct AlarmTimer {
    int clockId = -1;
    bool absolute = false;    // set with TFD_TIMER_ABSTIME
    bool armed = false;       // it_value is not zero
    std::time_t expires = 0;  // the wall-clock second it expires at
};

inline long long FieldAfter(const std::string& text, const std::string& label)
{
    const auto at = text.find(label);
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + label.size());
}

// The timer file descriptor `pid` holds; nothing when it holds none.
inline std::optional<AlarmTimer> AlarmOf(pid_t pid)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (!dir)
        return std::nullopt;
    std::optional<AlarmTimer> found;
    while (dirent* entry = readdir(dir)) {
        std::error_code error;
        if (std::filesystem::read_symlink(fds + "/" + entry->d_name, error).string() != "anon_inode:[timerfd]")
            continue;
        // it_value is the time left; the wall clock read on both sides of it
        // bounds the second it expires at.
        timespec before{}, after{};
        clock_gettime(CLOCK_REALTIME, &before);
        std::ifstream in("/proc/" + std::to_string(pid) + "/fdinfo/" + entry->d_name);
        std::stringstream text;
        text << in.rdbuf();
        clock_gettime(CLOCK_REALTIME, &after);
        const std::string info = text.str();
        AlarmTimer alarm;
        alarm.clockId = static_cast<int>(FieldAfter(info, "clockid:"));
        alarm.absolute = FieldAfter(info, "settime flags:") & 1;
        const auto at = info.find("it_value: (");
        long long seconds = 0, nanoseconds = 0;
        if (at != std::string::npos)
            std::sscanf(info.c_str() + at, "it_value: (%lld, %lld)", &seconds, &nanoseconds);
        alarm.armed = seconds != 0 || nanoseconds != 0;
        // Alarms fall on whole seconds: the one whole second between the
        // two readings plus the time left (none told when the readings lie
        // a second or more apart; read again).
        constexpr long long kNs = 1000000000LL;
        const long long low = (before.tv_sec + seconds) * kNs + before.tv_nsec + nanoseconds;
        const long long high = (after.tv_sec + seconds) * kNs + after.tv_nsec + nanoseconds;
        const long long first = (low + kNs - 1) / kNs, last = high / kNs;
        alarm.expires = static_cast<std::time_t>(first == last ? first : -1);
        found = alarm;
    }
    closedir(dir);
    return found;
}

// Gone, or a zombie with no file descriptor left.
inline bool ProcessGone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Waits (up to `limit`) for `pid`'s alarm to expire at `second`; the alarm as
// last read.
inline std::optional<AlarmTimer> AwaitAlarmAt(pid_t pid, std::time_t second, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<AlarmTimer> alarm;
    do {
        alarm = AlarmOf(pid);
        if (alarm && alarm->expires == second)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return alarm;
}

} // namespace nivora::test
