#pragma once
// When the machine's processors stood still: a thread pinned to each one
// sleeps 10 ms at a time, and when it oversleeps without waiting for its
// processor, that processor itself stood still (a virtual machine's host
// held it, or the whole process was stopped), and nothing asleep on it
// could have been woken meanwhile, a sound server's graph included.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace nivora::test {

// The whole of a /proc file opened once, read again from its start, as a
// string in `text`.
inline bool ReadProc(int fd, char* text, std::size_t size)
{
    const ssize_t n = fd >= 0 ? ::pread(fd, text, size - 1, 0) : -1;
    if (n <= 0)
        return false;
    text[n] = '\0';
    return true;
}

// A thread's time on a processor and waiting for one so far, from its
// schedstat file, or nothing where the kernel does not tell.
inline std::optional<std::pair<std::chrono::steady_clock::duration, std::chrono::steady_clock::duration>>
ReadSchedstat(int fd)
{
    char text[128];
    unsigned long long running = 0, waiting = 0;
    if (!ReadProc(fd, text, sizeof text) || std::sscanf(text, "%llu %llu", &running, &waiting) != 2)
        return std::nullopt;
    return std::pair<std::chrono::steady_clock::duration, std::chrono::steady_clock::duration>{
        std::chrono::nanoseconds(running), std::chrono::nanoseconds(waiting)};
}

// From construction to Stop(), one sleeper on each processor this process
// may use. Read only after Stop().
class ProcessorSleepers {
public:
    using Clock = std::chrono::steady_clock;
    // Room for ten minutes of notes, one each 10 ms.
    static constexpr std::size_t kNotes = 1 << 16;

    // A stretch in which one processor stood still.
    struct Still {
        Clock::time_point begin, end;
        int cpu = -1;
    };

    ProcessorSleepers()
    {
        cpu_set_t usable;
        CPU_ZERO(&usable);
        if (::sched_getaffinity(0, sizeof usable, &usable) == 0)
            for (int cpu = 0; cpu < CPU_SETSIZE && sleepers_.size() < 256; ++cpu)
                if (CPU_ISSET(cpu, &usable))
                    sleepers_.push_back(std::make_unique<Sleeper>(cpu, stop_));
    }
    ~ProcessorSleepers() { Stop(); }
    ProcessorSleepers(const ProcessorSleepers&) = delete;
    ProcessorSleepers& operator=(const ProcessorSleepers&) = delete;

    void Stop()
    {
        stop_.store(true);
        for (const auto& sleeper : sleepers_)
            sleeper->Join();
    }

    // A processor held this long stood still: the host's ordinary sharing
    // of a processor among its machines holds one for less, and a thread
    // asleep there does not notice unless it was due to wake just then.
    static constexpr Clock::duration kStoodStill = std::chrono::milliseconds(50);

    // What held a thread asleep on processor `cpu` until it ran again at
    // `resumed`: of [from, to], the time that processor stood still in a
    // stretch of at least kStoodStill that ended at most 20 ms before
    // `resumed`. Only such a stretch can have kept the thread from waking;
    // one earlier passed while it had no reason to. 0 where none did, or
    // the processor had no sleeper.
    Clock::duration HeldUntil(int cpu, Clock::time_point resumed, Clock::time_point from,
                              Clock::time_point to) const
    {
        Clock::duration held{};
        for (const auto& sleeper : sleepers_)
            if (sleeper->Cpu() == cpu)
                for (const Still& s : sleeper->Stills())
                    if (s.end <= resumed && s.end >= resumed - std::chrono::milliseconds(20))
                        if (const auto begin = std::max(s.begin, from), end = std::min(s.end, to); end > begin)
                            held = std::max<Clock::duration>(held, end - begin);
        return held;
    }

    // Every stretch of at least kStoodStill in which a processor stood
    // still, whichever, in no particular order.
    std::vector<Still> Stills() const
    {
        std::vector<Still> found;
        for (const auto& sleeper : sleepers_)
            found.insert(found.end(), sleeper->Stills().begin(), sleeper->Stills().end());
        return found;
    }

private:
    // Sleeps 10 ms at a time on one processor until told to stop, noting
    // when it woke and its run delay so far.
    class Sleeper {
    public:
        Sleeper(int cpu, const std::atomic<bool>& stop) : cpu_(cpu)
        {
            // Room for ten minutes: growing would take the process's memory
            // lock, which can hold the sleeper for reasons of its own.
            woke_.reserve(kNotes);
            runQueue_.reserve(kNotes);
            thread_ = std::thread([this, &stop] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu_, &one);
                if (::pthread_setaffinity_np(::pthread_self(), sizeof one, &one) != 0)
                    return; // not pinned: it tells nothing of the processor
                const int schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
                while (!stop.load()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    const auto times = ReadSchedstat(schedstat);
                    if (!times)
                        break;
                    woke_.push_back(Clock::now());
                    runQueue_.push_back(times->second);
                }
                if (schedstat >= 0)
                    ::close(schedstat);
            });
        }
        ~Sleeper() { Join(); }
        Sleeper(const Sleeper&) = delete;
        Sleeper& operator=(const Sleeper&) = delete;
        // Ends the thread and works out its stretches of kStoodStill or
        // more, once: shorter ones are the host's ordinary sharing and
        // nothing asks for them.
        void Join()
        {
            if (!thread_.joinable())
                return;
            thread_.join();
            for (std::size_t i = 1; i < woke_.size(); ++i) {
                const auto begin = woke_[i - 1] + std::chrono::milliseconds(10);
                const auto end = woke_[i] - (runQueue_[i] - runQueue_[i - 1]);
                if (end - begin >= kStoodStill)
                    stills_.push_back({begin, end, cpu_});
            }
        }
        int Cpu() const { return cpu_; }
        // After Join(): each oversleep of kStoodStill or more, less the
        // wait for the processor, placed after the 10 ms it asked for.
        const std::vector<Still>& Stills() const { return stills_; }

    private:
        const int cpu_;
        std::vector<Clock::time_point> woke_;
        std::vector<Clock::duration> runQueue_;
        std::vector<Still> stills_;
        std::thread thread_;
    };

    std::atomic<bool> stop_{false};
    std::vector<std::unique_ptr<Sleeper>> sleepers_;
};

} // namespace nivora::test
