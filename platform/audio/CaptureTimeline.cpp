/*
 * Maps the clock times at which blocks of captured frames arrive onto a running frame count, so
 * that gaps, sleeps and an early stop become frame counts. Arrive measures lateness, the frames
 * the clock says should exist beyond those counted, and keeps its minimum over the current and
 * previous kSettleSeconds windows. Settle fixes leading_ once, from the least lateness of the
 * first window. GapBefore, ShortOfStop and SleptBefore add the frames they report to delivered_,
 * so later lateness counts them as delivered.
 */
#include "CaptureTimeline.h"

#include <algorithm>
#include <cmath>

namespace nivora::audio {

void CaptureTimeline::Settle()
{
    if (leading_)
        return;
    // With no arrival yet the lead is 0, and a negative least lateness is clamped to 0 before
    // rounding.
    leading_ = firstArrival_ < 0 ? 0 : static_cast<std::uint64_t>(std::llround(std::max(0.0, leastLateness_)));
}

std::uint64_t CaptureTimeline::GapBefore(double seconds, std::uint64_t frames)
{
    if (!leading_ && firstArrival_ < 0 && frames > 0) {
        brokeBeforeAudio_ = true;
        return 0;
    }
    Settle();
    double usual = std::min(windowLeast_, previousLeast_);
    // The 1e300 sentinel means no window minimum exists yet, so the settled lead is used.
    if (usual > 1e299)
        usual = static_cast<double>(*leading_);
    // At rate 44100, seconds 2.0 gives 88200, and with delivered_ plus frames at 86000 and usual
    // at 1000, 1200 frames are missing.
    const double missing = seconds * rate_ - static_cast<double>(delivered_ + frames) - usual;
    if (missing < 1)
        return 0;
    const auto lost = static_cast<std::uint64_t>(std::llround(missing));
    delivered_ += lost;
    return lost;
}

std::uint64_t CaptureTimeline::ShortOfStop(double stopSeconds)
{
    Settle();
    const double missing = stopSeconds * rate_ - static_cast<double>(*leading_ + delivered_);
    // A shortfall up to kShortfallSeconds of frames is ignored.
    if (missing <= kShortfallSeconds * rate_)
        return 0;
    const auto frames = static_cast<std::uint64_t>(std::llround(missing));
    delivered_ += frames;
    return frames;
}

std::uint64_t CaptureTimeline::SleptBefore(double seconds, double suspended)
{
    const double slept = sleeps_.Slept(seconds, suspended);
    if (slept <= 0)
        return 0;
    const auto frames = static_cast<std::uint64_t>(std::llround(slept * rate_));
    delivered_ += frames;
    return frames;
}

std::uint64_t CaptureTimeline::Arrive(double seconds, std::uint64_t frames,
                                      std::optional<double> stopSeconds, bool& last)
{
    last = false;
    const double lateness = seconds * rate_ - static_cast<double>(delivered_ + frames);
    if (firstArrival_ < 0) {
        firstArrival_ = seconds;
        windowStart_ = seconds;
    }
    if (seconds - windowStart_ >= kSettleSeconds) {
        previousLeast_ = windowLeast_;
        windowLeast_ = 1e300;
        windowStart_ = seconds;
    }
    windowLeast_ = std::min(windowLeast_, lateness);
    if (!leading_) {
        leastLateness_ = std::min(leastLateness_, lateness);
        if (seconds - firstArrival_ >= kSettleSeconds)
            Settle();
    }
    std::uint64_t keep = frames;
    if (stopSeconds) {
        if (endFrame_ < 0) {
            Settle();
            const double recent = std::min(windowLeast_, previousLeast_);
            // endFrame_ is fixed at the first arrival that carries a stop time and is reused after
            // that.
            endFrame_ = *stopSeconds * rate_ - recent;
        }
        const double room = endFrame_ - static_cast<double>(delivered_);
        if (room <= static_cast<double>(frames)) {
            // ceil keeps a whole frame for a partial one, and no room keeps nothing.
            keep = room > 0 ? static_cast<std::uint64_t>(std::ceil(room)) : 0;
            last = true;
        }
    }
    delivered_ += keep;
    return keep;
}

} // namespace nivora::audio
