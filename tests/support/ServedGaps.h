#pragma once
// How long the user-interface thread went without serving events, and how
// much of that the machine itself kept it waiting for a processor.
#include "tests/support/ProcessorSleepers.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nivora::test {

// The longest time between two moments of `times`, the window's own ends
// included, within [from, to].
inline std::chrono::steady_clock::duration LongestGap(std::vector<std::chrono::steady_clock::time_point> times,
                                                      std::chrono::steady_clock::time_point from,
                                                      std::chrono::steady_clock::time_point to)
{
    times.push_back(from);
    times.push_back(to);
    std::sort(times.begin(), times.end());
    std::chrono::steady_clock::duration longest{};
    auto last = from;
    for (const auto t : times) {
        if (t < from || t > to)
            continue;
        longest = std::max(longest, t - last);
        last = t;
    }
    return longest;
}

// From construction to Stop(): a 10 ms timer on the calling (user-interface)
// thread notes each time the thread serves it, with how long the kernel had
// kept the thread runnable but without a processor so far (its schedstat
// run delay); and a thread beside it that only sleeps 10 ms at a time notes
// how much the machine stumbles, for kernels that do not tell the first,
// and, whenever the watched thread has served nothing for 40 ms, where it
// is held: the system call it is in and, where the kernel shows it, the
// kernel's functions it waits in. The processors' sleepers tell when the
// processor it slept on itself stood still until it woke, so that nothing
// could have woken it sooner.
class ServedWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kNotes = ProcessorSleepers::kNotes;

    // The dialog's longest stretch without serving events within a window,
    // and what of it the machine explains.
    struct Stretch {
        Clock::duration length{};     // from one event served to the next
        Clock::duration runQueue{};   // of it, the thread waited for a processor
        Clock::duration ran{};        // of it, the thread ran (the rest it was blocked)
        long pageFaults = 0;          // pages the thread waited to have read from disk in it (whole, where cut by the window)
        Clock::duration sinceFrom{};  // where it began, after the window's start
        Clock::duration stolen{};     // the machine's processors taken by the host meanwhile, all together
        std::map<std::string, int> heldIn; // where the thread was found held in it, with how often
        Clock::duration besideStumble{};   // the sleeping thread's worst oversleep in it
        // Of the time it was blocked, the processor it slept on stood still
        // until it woke.
        Clock::duration frozen{};
        int processor = -1;           // the processor it slept on, where known
        // Of the stretch, what the dialog's own thread spent running or
        // blocked while its processor went on: what it made the user wait.
        Clock::duration Waited() const { return length - runQueue - frozen; }
    };

    ServedWatch()
    {
        // Room for ten minutes of notes: a note that grew them would move
        // the heap's end on the watched thread (brk), which waits for the
        // process's memory lock, so the watch itself would block the thread
        // it judges (the notes of a minute's window doubled at about 20 and
        // 40 s, and grew the heap there).
        served_.reserve(kNotes);
        beside_.reserve(kNotes);
        ran_.reserve(kNotes);
        delays_.reserve(kNotes);
        stolen_.reserve(kNotes);
        faults_.reserve(kNotes);
        processors_.reserve(kNotes);
        Note();
        QObject::connect(&probe_, &QTimer::timeout, [this] { Note(); });
        probe_.start(10);
        reference_ = std::thread([this] {
            while (!stop_.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                const auto now = Clock::now();
                beside_.push_back(now);
                if (now - Clock::time_point(Clock::duration(lastServed_.load())) > std::chrono::milliseconds(40) &&
                    held_.size() < 10000)
                    held_.emplace_back(now, WhereHeld());
            }
        });
    }
    ~ServedWatch()
    {
        Stop();
        for (const int fd : {runDelay_, stat_, stat_all_})
            if (fd >= 0)
                ::close(fd);
    }
    ServedWatch(const ServedWatch&) = delete;
    ServedWatch& operator=(const ServedWatch&) = delete;

    void Stop()
    {
        if (!stop_.exchange(true))
            Note();
        if (reference_.joinable())
            reference_.join();
        sleepers_.Stop();
        probe_.stop();
    }
    // After Stop(): whether the kernel told the thread's run delay at every
    // moment served (else Longest knows only the sleeping thread's stumbles).
    bool KnowsRunQueue() const { return knowsRunQueue_; }
    // After Stop(): the thread's longest stretch without events within
    // [from, to], less the time the machine kept it from a processor or
    // its processor stood still until it woke there. A
    // stretch that crosses an end of the window counts its part inside,
    // with its share of the wait. Without the kernel's figure, the sleeping
    // thread's worst stumble (less its own 10 ms) stands for the wait.
    Stretch Longest(Clock::time_point from, Clock::time_point to) const
    {
        Stretch longest;
        if (!knowsRunQueue_) {
            longest.length = LongestGap(served_, from, to);
            longest.runQueue = std::min(
                longest.length,
                std::max<Clock::duration>(LongestGap(beside_, from, to) - std::chrono::milliseconds(10), {}));
            return longest;
        }
        std::size_t at = 0;
        for (std::size_t i = 1; i < served_.size(); ++i) {
            const auto begin = std::max(served_[i - 1], from), end = std::min(served_[i], to);
            if (end <= begin)
                continue;
            const auto whole = served_[i] - served_[i - 1];
            const auto share = std::chrono::duration<double>(end - begin) / std::chrono::duration<double>(whole);
            Stretch s;
            s.length = end - begin;
            s.runQueue = std::chrono::duration_cast<Clock::duration>((delays_[i] - delays_[i - 1]) * share);
            s.ran = std::chrono::duration_cast<Clock::duration>((ran_[i] - ran_[i - 1]) * share);
            s.pageFaults = faults_[i] - faults_[i - 1];
            s.sinceFrom = begin - from;
            s.stolen = stolen_[i] - stolen_[i - 1];
            s.processor = processors_[i - 1];
            s.frozen = std::min(std::max<Clock::duration>(s.length - s.runQueue - s.ran, {}),
                                sleepers_.HeldUntil(s.processor, served_[i], begin, end));
            if (s.Waited() > longest.Waited()) {
                longest = s;
                at = i;
            }
        }
        if (at > 0) {
            for (const auto& [when, where] : held_)
                if (when > served_[at - 1] && when < served_[at])
                    ++longest.heldIn[where];
            longest.besideStumble = std::max<Clock::duration>(
                LongestGap(beside_, served_[at - 1], served_[at]) - std::chrono::milliseconds(10), {});
        }
        return longest;
    }

private:
    void Note()
    {
        const auto now = Clock::now();
        served_.push_back(now);
        lastServed_.store(now.time_since_epoch().count());
        const auto [ran, waited] = Schedstat();
        ran_.push_back(ran);
        delays_.push_back(waited);
        long majorFaults = 0;
        int processor = -1;
        Stat(majorFaults, processor);
        faults_.push_back(majorFaults);
        processors_.push_back(processor);
        stolen_.push_back(Stolen());
    }
    // Time the host has taken all of this machine's processors from it so
    // far (the steal of /proc/stat's first line), or 0.
    Clock::duration Stolen()
    {
        char text[512];
        unsigned long long steal = 0;
        if (!ReadProc(stat_all_, text, sizeof text) ||
            std::sscanf(text, "cpu %*u %*u %*u %*u %*u %*u %*u %llu", &steal) != 1)
            return {};
        static const long hz = ::sysconf(_SC_CLK_TCK);
        return std::chrono::milliseconds(hz > 0 ? static_cast<long long>(steal) * 1000 / hz : 0);
    }
    // The system call the watched thread is in, by name where known, and the
    // kernel functions it waits in, innermost first (the kernel shows them
    // to a privileged reader only).
    std::string WhereHeld() const
    {
        const std::string task = "/proc/self/task/" + std::to_string(tid_);
        char text[4096];
        std::string where = "?";
        int fd = ::open((task + "/syscall").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            if (ReadProc(fd, text, sizeof text)) {
                long number = -1;
                // -1: in its own code, on a processor or waiting for one.
                if (std::strncmp(text, "running", 7) == 0 || (std::sscanf(text, "%ld", &number) == 1 && number < 0))
                    where = "running";
                else if (number >= 0)
                    where = SyscallName(number);
            }
            ::close(fd);
        }
        fd = ::open((task + "/stack").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            if (ReadProc(fd, text, sizeof text)) {
                // Lines of "[<0>] function+0x1/0x2"; the first three name where.
                const char* line = text;
                for (int n = 0; n < 3 && *line; ++n) {
                    const char* name = std::strchr(line, ']');
                    const char* end = std::strchr(line, '\n');
                    if (!name || !end)
                        break;
                    std::string function(name + 2, end);
                    function = function.substr(0, function.find('+'));
                    where += (n == 0 ? " in " : " < ") + function;
                    line = end + 1;
                }
            }
            ::close(fd);
        }
        return where;
    }
    static std::string SyscallName(long number)
    {
#if defined(__x86_64__)
        static const std::map<long, const char*> names = {
            {0, "read"}, {1, "write"}, {2, "open"}, {3, "close"}, {4, "stat"}, {5, "fstat"}, {7, "poll"},
            {9, "mmap"}, {10, "mprotect"}, {11, "munmap"}, {12, "brk"}, {17, "pread64"}, {18, "pwrite64"},
            {20, "writev"}, {23, "select"}, {35, "nanosleep"}, {42, "connect"}, {44, "sendto"}, {45, "recvfrom"},
            {46, "sendmsg"}, {47, "recvmsg"}, {61, "wait4"}, {73, "flock"}, {74, "fsync"}, {75, "fdatasync"},
            {82, "rename"}, {87, "unlink"}, {202, "futex"}, {230, "clock_nanosleep"}, {232, "epoll_wait"},
            {257, "openat"}, {262, "newfstatat"}, {270, "pselect6"}, {271, "ppoll"}, {281, "epoll_pwait"},
            {332, "statx"}, {435, "clone3"}};
        if (const auto found = names.find(number); found != names.end())
            return found->second;
#endif
        return "system call " + std::to_string(number);
    }
    // The thread's major page faults so far and the processor it last ran
    // on (its stat's fields 12 and 39), or 0 and -1.
    void Stat(long& majorFaults, int& processor)
    {
        char text[1024];
        if (!ReadProc(stat_, text, sizeof text))
            return;
        const char* after = std::strrchr(text, ')'); // the name may hold anything but the last ')'
        if (!after)
            return;
        // Fields from the state (3) on, separated by single spaces.
        const char* field = after + 2;
        for (int number = 3; number <= 39 && field; ++number) {
            if (number == 12)
                majorFaults = std::strtol(field, nullptr, 10);
            else if (number == 39)
                processor = static_cast<int>(std::strtol(field, nullptr, 10));
            field = std::strchr(field, ' ');
            if (field)
                ++field;
        }
    }
    // The watched thread's time on a processor and waiting for one, so far.
    std::pair<Clock::duration, Clock::duration> Schedstat()
    {
        if (const auto times = ReadSchedstat(runDelay_))
            return *times;
        knowsRunQueue_ = false;
        return {};
    }

    QTimer probe_;
    // Opened on the constructing thread, so they tell of it.
    const int runDelay_ = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    const int stat_ = ::open("/proc/thread-self/stat", O_RDONLY | O_CLOEXEC);
    const int stat_all_ = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
    const pid_t tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
    bool knowsRunQueue_ = true;
    std::vector<Clock::time_point> served_, beside_;
    std::vector<Clock::duration> ran_, delays_, stolen_;
    std::vector<long> faults_;
    std::vector<int> processors_;
    std::atomic<Clock::rep> lastServed_{Clock::now().time_since_epoch().count()};
    std::vector<std::pair<Clock::time_point, std::string>> held_; // the reference thread's, read after Stop()
    std::atomic<bool> stop_{false};
    std::thread reference_;
    ProcessorSleepers sleepers_;
};

// Where the thread was found held in the stretch, most often first.
inline std::string HeldIn(const ServedWatch::Stretch& s)
{
    if (s.heldIn.empty())
        return "";
    std::vector<std::pair<int, std::string>> found;
    for (const auto& [where, times] : s.heldIn)
        found.emplace_back(times, where);
    std::sort(found.rbegin(), found.rend());
    std::string said;
    for (const auto& [times, where] : found)
        said += (said.empty() ? "; held in " : ", ") + where + " (" + std::to_string(times) + " looks)";
    return said;
}

// For a failure's message: the stretch, where it was and what the machine
// explained of it.
inline std::string DescribeStretch(const ServedWatch::Stretch& s, const ServedWatch& watch)
{
    const auto ms = [](auto d) { return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); };
    return "the dialog's thread served no events for " + ms(s.length) + " ms, " + ms(s.sinceFrom) +
           " ms into the window, and waited for a processor " + ms(s.runQueue) + " ms of it" +
           (watch.KnowsRunQueue() ? ", ran " + ms(s.ran) + " ms and was blocked the rest, with " +
                                        std::to_string(s.pageFaults) + " pages read from disk"
                                  : " (as much as a sleeping thread beside it stumbled; the kernel tells no run delay)") +
           "; the host took " + ms(s.stolen) + " ms of the machine's processors meanwhile, and a thread beside it "
           "that sleeps 10 ms at a time overslept by " + ms(s.besideStumble) + " ms at most; the processor it slept on" +
           (s.processor >= 0 ? " (" + std::to_string(s.processor) + ")" : "") + " stood still " + ms(s.frozen) +
           " ms of the time it was blocked, up to its waking" + HeldIn(s);
}

// The dialog's thread served its events every 100 ms or better within
// [from, to], the time the machine kept it from a processor, or held the
// processor it slept on, aside. The stretch is printed as a note on every
// run; `context` follows it there and in the failure.
inline void ExpectServedEvery100ms(const ServedWatch& watch, ServedWatch::Clock::time_point from,
                                   ServedWatch::Clock::time_point to, const std::string& context)
{
    const ServedWatch::Stretch stretch = watch.Longest(from, to);
    const std::string said = DescribeStretch(stretch, watch) + context;
    std::printf("note: %s\n", said.c_str());
    EXPECT_LT(stretch.Waited(), std::chrono::milliseconds(100)) << said;
}

} // namespace nivora::test
