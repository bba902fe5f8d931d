/*
 * Measures time the machine spent suspended as CLOCK_BOOTTIME less CLOCK_MONOTONIC, or from a
 * test's replacement source, and builds a capture's clock on it. CaptureClock adds the growth of
 * that reading since Start() to steady-clock time. SleepWatch, fed those moments, notes where a
 * resume happened so a stop can be placed before it.
 */
#include "SuspendClock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>

namespace nivora::audio {

namespace {

double Read(clockid_t clock)
{
    timespec at{};
    clock_gettime(clock, &at);
    return static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) * 1e-9;
}

std::atomic<bool> g_replaced{false};

struct Replacement {
    std::mutex mutex;
    std::function<double()> source;
};

Replacement& TheReplacement()
{
    static Replacement replacement;
    return replacement;
}

} // namespace

double SuspendedSeconds()
{
    if (g_replaced.load(std::memory_order_acquire)) {
        Replacement& r = TheReplacement();
        std::lock_guard lock(r.mutex);
        if (r.source)
            return r.source();
    }
    // The monotonic reading between two boot-time readings close together:
    // a thread preempted between the reads would otherwise see a short sleep.
    double suspended = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const double before = Read(CLOCK_BOOTTIME);
        const double awake = Read(CLOCK_MONOTONIC);
        const double after = Read(CLOCK_BOOTTIME);
        suspended = (before + after) / 2 - awake;
        // Readings within 2 ms (a tenth of kSuspendSeconds) are trusted; after four tries the last
        // estimate stands.
        if (after - before < kSuspendSeconds / 10)
            break;
    }
    return suspended;
}

double WallSeconds()
{
    return Read(CLOCK_REALTIME);
}

void CaptureClock::Start()
{
    start_ = std::chrono::steady_clock::now();
    suspendedAtStart_ = SuspendedSeconds();
}

CaptureClock::Moment CaptureClock::Now() const
{
    const double awake = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // Example: 10 s on the steady clock since Start() and 5 s more slept gives seconds 15,
    // suspended 5.
    const double suspended = SuspendedSeconds() - suspendedAtStart_;
    return Moment{ awake + suspended, suspended };
}

double CaptureClock::AtWall(double wall) const
{
    // Subtracts how long ago `wall` was: at capture time 100 s, a wall moment 3 s back maps to 97
    // s.
    return Now().seconds - (WallSeconds() - wall);
}

double SleepWatch::Slept(double seconds, double suspended)
{
    const double slept = suspended - suspended_;
    suspended_ = suspended;
    // The baseline moves even below the threshold, so small drifts never add up to a false
    // suspend.
    if (slept <= kSuspendSeconds)
        return 0;
    lastResume_ = seconds;
    return slept;
}

std::optional<std::uint64_t> SleepWatch::FramesBeforeResume(double seconds, double rate) const
{
    if (lastResume_ < 0 || seconds >= lastResume_)
        return std::nullopt;
    // A lastResume_ of -1 means no resume yet; 2.5 s at 48000 Hz gives 120000 frames.
    return static_cast<std::uint64_t>(std::llround(std::max(0.0, seconds) * rate));
}

void SetSuspendedSecondsForTesting(std::function<double()> source)
{
    Replacement& r = TheReplacement();
    std::lock_guard lock(r.mutex);
    g_replaced.store(static_cast<bool>(source), std::memory_order_release);
    r.source = std::move(source);
}

} // namespace nivora::audio
