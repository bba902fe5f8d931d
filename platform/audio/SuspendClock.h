#pragma once
// Private to platform/ (tests include it; the program does not).
//
// How long the computer has spent suspended since it booted: CLOCK_BOOTTIME
// less CLOCK_MONOTONIC, the one counting a suspend and the other not. A
// capture reads it at each buffer: time that passed here passed asleep, when
// the sound server could capture nothing, so it becomes silence in the take.
// A stall (a frozen process, a starved thread) passes on both clocks and
// grows nothing here; the server keeps or drops that audio as it always has.
//
// Any thread; no allocation, no lock unless a test has replaced the source.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace nivora::audio {

// A growth of this much between two readings is a suspend; less is the two
// clocks read a moment apart.
inline constexpr double kSuspendSeconds = 0.02;

double SuspendedSeconds();
// The wall clock (CLOCK_REALTIME) in seconds, to place a time of day on a
// capture's own time.
double WallSeconds();

// A capture's own time: seconds since its start on CLOCK_MONOTONIC (the
// steady clock) plus the time slept since, so a sleep mid-take counts as
// time the take lasted.
class CaptureClock {
public:
    struct Moment {
        double seconds = 0;   // since start, the time slept included
        double suspended = 0; // of which slept
    };

    // Reads the clocks: the capture starts now.
    void Start();
    Moment Now() const;
    // The capture's time at the wall-clock moment `wall` (epoch seconds),
    // placed by reading both clocks now.
    double AtWall(double wall) const;
    // When the capture's clock reads `seconds`, by the steady clock, if the
    // computer sleeps no more than `suspended` (what it has slept so far).
    std::chrono::steady_clock::time_point When(double seconds, double suspended) const
    {
        return start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds - suspended));
    }

private:
    std::chrono::steady_clock::time_point start_{};
    double suspendedAtStart_ = 0;
};

// Where a capture last found that the computer had slept, on its own clock.
// Used by the capture's thread, then by the controlling thread once it has
// stopped.
class SleepWatch {
public:
    // Call for each delivery: `suspended` is the time slept since start at
    // `seconds`. When it grew by more than kSuspendSeconds since the call
    // before, the computer slept and has resumed: returns how long it slept
    // (0 otherwise).
    double Slept(double seconds, double suspended);
    // The frames at `rate` from start to `seconds`, when that moment lies
    // before the last resume; nothing otherwise.
    std::optional<std::uint64_t> FramesBeforeResume(double seconds, double rate) const;

private:
    double suspended_ = 0;
    double lastResume_ = -1;
};

// Tests: the readings of SuspendedSeconds() come from `source` for the whole
// process (the clocks of a sleep no test may really take); null goes back to
// the real clocks. Set it before a capture starts.
void SetSuspendedSecondsForTesting(std::function<double()> source);

} // namespace nivora::audio
