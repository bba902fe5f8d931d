#pragma once
// How long the user-interface thread went without serving events, and how
// much of that the machine itself kept it waiting for a processor.
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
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
// how much the machine stumbles, for kernels that do not tell the first.
class ServedWatch {
public:
    using Clock = std::chrono::steady_clock;

    // The dialog's longest stretch without serving events within a window,
    // and what of it the machine explains.
    struct Stretch {
        Clock::duration length{};     // from one event served to the next
        Clock::duration runQueue{};   // of it, the thread waited for a processor
        Clock::duration ran{};        // of it, the thread ran (the rest it was blocked)
        long pageFaults = 0;          // pages the thread waited to have read from disk in it (whole, where cut by the window)
        Clock::duration sinceFrom{};  // where it began, after the window's start
        // Of the stretch, what the dialog's own thread spent running or
        // blocked: what it made the user wait.
        Clock::duration Waited() const { return length - runQueue; }
    };

    ServedWatch()
    {
        Note();
        QObject::connect(&probe_, &QTimer::timeout, [this] { Note(); });
        probe_.start(10);
        reference_ = std::thread([this] {
            while (!stop_.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                beside_.push_back(Clock::now());
            }
        });
    }
    ~ServedWatch()
    {
        Stop();
        if (runDelay_ >= 0)
            ::close(runDelay_);
        if (stat_ >= 0)
            ::close(stat_);
    }
    ServedWatch(const ServedWatch&) = delete;
    ServedWatch& operator=(const ServedWatch&) = delete;

    void Stop()
    {
        if (!stop_.exchange(true))
            Note();
        if (reference_.joinable())
            reference_.join();
        probe_.stop();
    }
    // After Stop(): whether the kernel told the thread's run delay at every
    // moment served (else Longest knows only the sleeping thread's stumbles).
    bool KnowsRunQueue() const { return knowsRunQueue_; }
    // After Stop(): the thread's longest stretch without events within
    // [from, to], less the time the machine kept it from a processor. A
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
            if (s.Waited() > longest.Waited())
                longest = s;
        }
        return longest;
    }

private:
    void Note()
    {
        served_.push_back(Clock::now());
        const auto [ran, waited] = Schedstat();
        ran_.push_back(ran);
        delays_.push_back(waited);
        faults_.push_back(MajorFaults());
    }
    // The thread's major page faults so far (its stat's twelfth field), or 0.
    long MajorFaults()
    {
        char text[1024];
        if (!ReadProc(stat_, text, sizeof text))
            return 0;
        const char* after = std::strrchr(text, ')'); // the name may hold anything but the last ')'
        long minor = 0, major = 0;
        if (after && std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %ld %*u %ld", &minor, &major) == 2)
            return major;
        return 0;
    }
    // The thread's time on a processor and waiting for one, so far.
    std::pair<Clock::duration, Clock::duration> Schedstat()
    {
        char text[128];
        unsigned long long running = 0, waiting = 0;
        if (ReadProc(runDelay_, text, sizeof text) && std::sscanf(text, "%llu %llu", &running, &waiting) == 2)
            return {std::chrono::nanoseconds(running), std::chrono::nanoseconds(waiting)};
        knowsRunQueue_ = false;
        return {};
    }
    // The whole of a /proc file opened once, read again from its start, as
    // a string in `text`.
    static bool ReadProc(int fd, char* text, std::size_t size)
    {
        const ssize_t n = fd >= 0 ? ::pread(fd, text, size - 1, 0) : -1;
        if (n <= 0)
            return false;
        text[n] = '\0';
        return true;
    }

    QTimer probe_;
    // Opened on the constructing thread, so they tell of it.
    const int runDelay_ = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    const int stat_ = ::open("/proc/thread-self/stat", O_RDONLY | O_CLOEXEC);
    bool knowsRunQueue_ = true;
    std::vector<Clock::time_point> served_, beside_;
    std::vector<Clock::duration> ran_, delays_;
    std::vector<long> faults_;
    std::atomic<bool> stop_{false};
    std::thread reference_;
};

// For a failure's message: the stretch, where it was and what the machine
// explained of it.
inline std::string DescribeStretch(const ServedWatch::Stretch& s, const ServedWatch& watch)
{
    const auto ms = [](auto d) { return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); };
    return "the dialog's thread served no events for " + ms(s.length) + " ms, " + ms(s.sinceFrom) +
           " ms into the window, and waited for a processor " + ms(s.runQueue) + " ms of it" +
           (watch.KnowsRunQueue() ? ", ran " + ms(s.ran) + " ms and was blocked the rest, with " +
                                        std::to_string(s.pageFaults) + " pages read from disk"
                                  : " (as much as a sleeping thread beside it stumbled; the kernel tells no run delay)");
}

// The dialog's thread served its events every 100 ms or better within
// [from, to], the time the machine kept it from a processor aside. The
// stretch is printed as a note on every run; `context` follows it there and
// in the failure.
inline void ExpectServedEvery100ms(const ServedWatch& watch, ServedWatch::Clock::time_point from,
                                   ServedWatch::Clock::time_point to, const std::string& context)
{
    const ServedWatch::Stretch stretch = watch.Longest(from, to);
    const std::string said = DescribeStretch(stretch, watch) + context;
    std::printf("note: %s\n", said.c_str());
    EXPECT_LT(stretch.Waited(), std::chrono::milliseconds(100)) << said;
}

} // namespace nivora::test
