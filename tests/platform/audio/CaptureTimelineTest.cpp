// Placing a sound server's buffers on the clock: the silence before the first
// frame, and the frame where capture ends. Arrival times are given directly.
#include "platform/audio/CaptureTimeline.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using nivora::audio::CaptureTimeline;

constexpr double kRate = 48000;
constexpr std::uint64_t kBuffer = 2400; // 50 ms

// Feeds buffers that each arrive `latency` after their last frame was
// captured, the first frame having been captured `gap` after start, with the
// device clock running `speed` times the real one. Stops at `stopAt` (or
// never) and returns the frames kept; *arrivals counts the buffers fed.
std::uint64_t Feed(CaptureTimeline& timeline, double gap, double latency, double speed, double until,
                   std::optional<double> stopAt, bool* ended = nullptr)
{
    std::uint64_t kept = 0;
    for (std::uint64_t captured = kBuffer;; captured += kBuffer) {
        const double arrival = gap + captured / (kRate * speed) + latency;
        if (arrival > until)
            break;
        bool last = false;
        const std::optional<double> stop = stopAt && arrival >= *stopAt ? stopAt : std::nullopt;
        kept += timeline.Arrive(arrival, kBuffer, stop, last);
        if (last) {
            if (ended)
                *ended = true;
            break;
        }
    }
    return kept;
}

TEST(CaptureTimeline, APromptInputHasNoLeadingSilence)
{
    CaptureTimeline timeline(kRate);
    Feed(timeline, 0, 0.002, 1.0, 2.0, std::nullopt);
    ASSERT_TRUE(timeline.LeadingSilence());
    EXPECT_LE(*timeline.LeadingSilence(), 0.003 * kRate);
}

TEST(CaptureTimeline, AnInputThatStartsLateGetsThatMuchSilenceFirst)
{
    for (const double gap : {0.3, 0.7, 1.9}) {
        SCOPED_TRACE(gap);
        CaptureTimeline timeline(kRate);
        Feed(timeline, gap, 0.002, 1.0, gap + 1.5, std::nullopt);
        ASSERT_TRUE(timeline.LeadingSilence());
        EXPECT_NEAR(double(*timeline.LeadingSilence()) / kRate, gap, 0.005);
    }
}

TEST(CaptureTimeline, TheLeadingSilenceIsDecidedAfterTheFirstSecond)
{
    CaptureTimeline timeline(kRate);
    Feed(timeline, 0.5, 0.002, 1.0, 1.2, std::nullopt);
    EXPECT_FALSE(timeline.LeadingSilence());
    Feed(timeline, 0.5, 0.002, 1.0, 0, std::nullopt); // nothing more
    timeline.Settle();
    ASSERT_TRUE(timeline.LeadingSilence());
    EXPECT_NEAR(double(*timeline.LeadingSilence()) / kRate, 0.5, 0.01);
}

TEST(CaptureTimeline, NothingArrivedMeansNoSilenceToAdd)
{
    CaptureTimeline timeline(kRate);
    timeline.Settle();
    EXPECT_EQ(timeline.LeadingSilence(), std::uint64_t{0});
}

// The take (leading silence and kept frames) lasts from start to stop, to
// within a buffer, whether the input was prompt or late, and whether the
// stop comes early or late in the take.
TEST(CaptureTimeline, TheTakeEndsAtTheStop)
{
    const struct {
        double gap, latency, stopAt;
    } cases[] = {{0, 0.002, 2.0}, {0, 0.05, 10.0}, {0.6, 0.002, 2.0}, {0.6, 0.1, 0.9}, {1.2, 0.01, 30.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "gap " << c.gap << " latency " << c.latency << " stop " << c.stopAt);
        CaptureTimeline timeline(kRate);
        bool ended = false;
        const std::uint64_t kept = Feed(timeline, c.gap, c.latency, 1.0, c.stopAt + 5, c.stopAt, &ended);
        EXPECT_TRUE(ended);
        ASSERT_TRUE(timeline.LeadingSilence());
        const double length = double(*timeline.LeadingSilence() + kept) / kRate;
        EXPECT_NEAR(length, c.stopAt, double(kBuffer) / kRate);
    }
}

// A device clock a little fast delivers more frames than the wall clock
// counts; none of those captured before the stop is cut off.
TEST(CaptureTimeline, ADeviceClockThatRunsFastLosesNothingAtTheEnd)
{
    const double speed = 1.001;
    CaptureTimeline timeline(kRate);
    const std::uint64_t kept = Feed(timeline, 0, 0.002, speed, 200, 100.0);
    EXPECT_NEAR(double(kept) / kRate, 100.0 * speed, double(kBuffer) / kRate + 0.005);
}

} // namespace
