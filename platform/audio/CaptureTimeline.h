#pragma once
// Places the frames of a sound-server input on the clock, from when they
// arrive. A frame cannot arrive before it was captured, so for every buffer
//
//     lateness = (arrival - start) * rate - frames delivered so far
//
// is at least the time the input delivered nothing after start (a server
// still settling may give nothing for a second) plus its latency; its least
// value over a stretch is a close estimate of both together. From it come
//  - the silence that stands before the first frame, decided after the first
//    second of buffers, so the take starts at the record command; and
//  - the frame at which capture ends: the frame captured at the stop command,
//    by the lateness of the last second, so a device clock that runs a little
//    fast or slow costs no audio at the end.
// The time is the capture's own: seconds since start on CLOCK_MONOTONIC plus
// any time the computer spent suspended since (SuspendClock.h), so a sleep
// mid-take is a stretch in which nothing arrived, kept as silence like a
// server restart, and the take keeps the length of its schedule.
// No real clock is read here: the caller passes the times, so the arithmetic
// can be driven directly. Used by one thread at a time (the capture callback,
// or the controlling thread once the callback has stopped); no allocation.
#include "SuspendClock.h"

#include <cstdint>
#include <optional>

namespace nivora::audio {

class CaptureTimeline {
public:
    static constexpr double kSettleSeconds = 1.0;

    explicit CaptureTimeline(double rate) : rate_(rate) {}

    // A buffer of `frames` frames arrived `seconds` after start. Returns how
    // many of them were captured before the stop (all while no stop was
    // given) and sets last when capture ends with this buffer.
    std::uint64_t Arrive(double seconds, std::uint64_t frames, std::optional<double> stopSeconds, bool& last);

    // The leading silence in frames, once decided.
    std::optional<std::uint64_t> LeadingSilence() const { return leading_; }
    // Decides the leading silence from what has arrived so far (none: 0).
    void Settle();
    // Frames stopped coming for a while (the source went away and came
    // back) and `frames` frames are there again `seconds` after start (all
    // that arrived at once). Call before Arrive() for them: returns the
    // frames missing before them, which the caller stores as a gap, so they
    // land as late as the buffers before the break did and the timeline holds.
    // When no audio came before the break, there is nothing to line them up
    // with, and a source starting again gives its first buffer later than
    // the ones after it (by 60 ms on PulseAudio): they are the take's
    // first audio, no gap goes before them, and the leading silence is
    // decided from the least late of their first second, as at any start.
    // That silence is then time the input gave nothing for (LeadingIsAbsence).
    std::uint64_t GapBefore(double seconds, std::uint64_t frames);
    // True once a break came before the first audio: the leading silence
    // stands for time the input gave nothing for, not for its start-up.
    bool LeadingIsAbsence() const { return brokeBeforeAudio_; }
    // Call for each delivery of buffers, before GapBefore() and Arrive():
    // `suspended` is the time the computer has slept since start. When it
    // grew by more than kSuspendSeconds since the delivery before, the
    // computer slept and resumed: returns the frames of that sleep, exactly
    // its length, which the caller stores as a gap before the frames that
    // arrived (0 when it did not sleep). Time that passed while awake with
    // nothing delivered (a stall, a source slow to start again after the
    // resume) is not a sleep: the server kept or dropped that audio, and it
    // arrives or is reported as lost, as it always is.
    std::uint64_t SleptBefore(double seconds, double suspended);
    // The frames from start (the leading silence included) to `seconds`,
    // when that moment lies before the last resume: the computer slept
    // through it (or was past it when the sleep began), and a take due to
    // end then is cut there, not at the later stop. Nothing otherwise.
    std::optional<std::uint64_t> FramesToMomentBeforeResume(double seconds) const
    {
        return sleeps_.FramesBeforeResume(seconds, rate_);
    }
    // Once capture has ended: the frames by which the take (the leading
    // silence, the frames kept, the gaps) falls short of the stop, which the
    // caller stores as silence at its end (0 when it does not fall short by
    // more than kShortfallSeconds). The end is placed by the lateness of the
    // last second; when that stood well above the first second's, the input
    // delivered less than the time that passed: a server whose graph stood
    // still or skipped cycles under load gives that time to no client, ever.
    // Where in the take the time went is not known for certain (another
    // client changing the server's buffering moves arrival times just as
    // much), so the take keeps its length with the silence at its end.
    std::uint64_t ShortOfStop(double stopSeconds);

    // Within this, a take's length is the stop's own precision, not time the
    // input left out: the end is placed by lateness, which a change of the
    // server's buffering (a move to another source, another client asking for
    // a shorter cycle) moves by a cycle or two of its graph, up to tens of
    // milliseconds, with no audio lost. Silence added for that would stand
    // where the last audio before the stop belongs.
    static constexpr double kShortfallSeconds = 0.05;

private:
    double rate_;
    std::uint64_t delivered_ = 0;
    double firstArrival_ = -1;
    double leastLateness_ = 1e300;   // over the settling second
    double windowStart_ = 0;
    double windowLeast_ = 1e300;     // over the current second
    double previousLeast_ = 1e300;   // over the second before
    double endFrame_ = -1;           // once the stop is known
    std::optional<std::uint64_t> leading_;
    bool brokeBeforeAudio_ = false;
    SleepWatch sleeps_;
};

} // namespace nivora::audio
