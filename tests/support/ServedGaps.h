#pragma once
// How long the user-interface thread went without serving events, and how
// much of that the machine itself stumbled.
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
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
// thread notes each time the thread serves it, and a thread beside it that
// only sleeps 10 ms at a time notes how much the machine itself stumbles.
class ServedWatch {
public:
    using Clock = std::chrono::steady_clock;

    ServedWatch()
    {
        QObject::connect(&probe_, &QTimer::timeout, [this] { served_.push_back(Clock::now()); });
        probe_.start(10);
        reference_ = std::thread([this] {
            while (!stop_.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                beside_.push_back(Clock::now());
            }
        });
    }
    ~ServedWatch() { Stop(); }
    ServedWatch(const ServedWatch&) = delete;
    ServedWatch& operator=(const ServedWatch&) = delete;

    void Stop()
    {
        stop_ = true;
        if (reference_.joinable())
            reference_.join();
        probe_.stop();
    }
    // After Stop(): the thread's longest stretch without events within
    // [from, to], and the sleeping thread's beside it.
    Clock::duration Served(Clock::time_point from, Clock::time_point to) const { return LongestGap(served_, from, to); }
    Clock::duration Reference(Clock::time_point from, Clock::time_point to) const
    {
        return LongestGap(beside_, from, to);
    }

private:
    QTimer probe_;
    std::vector<Clock::time_point> served_, beside_;
    std::atomic<bool> stop_{false};
    std::thread reference_;
};

} // namespace nivora::test
