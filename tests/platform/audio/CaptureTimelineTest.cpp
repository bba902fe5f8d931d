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

// An input that gives less than the time that passed still makes a take of
// its record-to-stop time, the missing time silent at its end: a device clock
// a little slow, a server whose graph stood still or skipped cycles under
// load (it gives that time to no client, ever). One that gives all of it, or
// arrives a few milliseconds later by the end as scheduling has it, gets
// nothing added.
TEST(CaptureTimeline, ATakeShortOfItsTimeIsFilledAtItsEnd)
{
    struct Case {
        const char* what;
        double speed;         // of the device clock
        double stallAt;       // seconds into the take
        double stall;         // the graph stands still this long, then goes on without the time
        double skipPerSecond; // a cycle's worth the graph skips every second
        bool filled;
    };
    const Case cases[] = {
        {"all of the time given", 1.0, 0, 0, 0, false},
        {"arriving a cycle later by the end", 1.0, 3.0, 0.0213, 0, false},
        {"a device clock 1 % slow", 0.99, 0, 0, 0, true},
        {"the graph stood still for a second", 1.0, 3.0, 1.0, 0, true},
        {"the graph skipping a cycle a second", 1.0, 0, 0, 1024 / kRate, true},
    };
    const double stopAt = 8.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureTimeline timeline(kRate);
        std::uint64_t kept = 0;
        bool last = false;
        for (std::uint64_t captured = kBuffer; !last; captured += kBuffer) {
            const double at = captured / (kRate * c.speed);
            const double behind = (at > c.stallAt ? c.stall : 0) + std::floor(at) * c.skipPerSecond;
            const double arrival = at + behind + 0.004;
            kept += timeline.Arrive(arrival, kBuffer, arrival >= stopAt ? std::optional(stopAt) : std::nullopt, last);
        }
        const std::uint64_t filled = timeline.ShortOfStop(stopAt);
        const double length = double(*timeline.LeadingSilence() + kept + filled) / kRate;
        if (c.filled) {
            EXPECT_GT(filled, 0u);
            EXPECT_NEAR(length, stopAt, 1 / kRate);
        } else {
            EXPECT_EQ(filled, 0u);
            EXPECT_NEAR(length, stopAt, CaptureTimeline::kShortfallSeconds + double(kBuffer) / kRate);
        }
    }
}

// The source goes away for `away` seconds and comes back; its first buffers
// after the break carry `backlog` seconds of audio it had kept (0: it
// delivers only what it captures from then on). The gap and the frames after
// it fill the time, so a stop at 6 s keeps 6 s.
TEST(CaptureTimeline, ABreakInDeliveryBecomesAGapThatKeepsTheTimeline)
{
    struct Case {
        double away;
        double backlog;
    };
    for (const Case c : {Case{1.0, 0.0}, Case{2.5, 0.0}, Case{1.5, 0.5}}) {
        SCOPED_TRACE(testing::Message() << "away " << c.away << " backlog " << c.backlog);
        CaptureTimeline timeline(kRate);
        const double latency = 0.004;
        std::uint64_t kept = Feed(timeline, 0, latency, 1.0, 2.0, std::nullopt);
        const double delivered = double(kept) / kRate;
        const double back = 2.0 + c.away;
        std::uint64_t gap = 0;
        bool first = true;
        bool last = false;
        const double stopAt = 6.0;
        for (double captured = back - c.backlog + kBuffer / kRate; !last; captured += kBuffer / kRate) {
            const double arrival = std::max(captured, back) + latency;
            if (first) {
                // All it kept arrives at once: the burst is what GapBefore() is told of.
                const std::uint64_t burst = kBuffer * static_cast<std::uint64_t>(std::max<long long>(1, std::llround(c.backlog * kRate / kBuffer)));
                gap = timeline.GapBefore(arrival, burst);
                first = false;
            }
            kept += timeline.Arrive(arrival, kBuffer, arrival >= stopAt ? std::optional(stopAt) : std::nullopt, last);
        }
        EXPECT_NEAR(double(gap) / kRate, back - c.backlog - delivered, 0.01);
        EXPECT_NEAR(double(kept + gap + *timeline.LeadingSilence()) / kRate, stopAt, 0.01);
    }
}

// The source went away before it gave any audio and comes back `back`
// seconds after start; a source starting again gives its first buffer
// `firstLate` later than the ones after it. Nothing came before to line its
// audio up with: it is the take's first, its silence before is decided from
// the least late of its first second and told as absence, and a stop at 6 s
// keeps 6 s. (From the first buffer alone, the take ran past its stop by
// firstLate.)
TEST(CaptureTimeline, ABreakBeforeAnyAudioIsLeadingSilenceAndTheTakeKeepsItsTime)
{
    for (const double firstLate : {0.0, 0.06, 0.2}) {
        SCOPED_TRACE(testing::Message() << "first buffer late by " << firstLate);
        CaptureTimeline timeline(kRate);
        const double back = 3.2;
        const double latency = 0.004;
        const double stopAt = 6.0;
        std::uint64_t kept = 0;
        std::uint64_t gap = 0;
        bool last = false;
        for (std::uint64_t captured = kBuffer; !last; captured += kBuffer) {
            const double arrival = back + captured / kRate + latency + (captured == kBuffer ? firstLate : 0);
            if (captured == kBuffer)
                gap = timeline.GapBefore(arrival, kBuffer);
            kept += timeline.Arrive(arrival, kBuffer, arrival >= stopAt ? std::optional(stopAt) : std::nullopt, last);
        }
        EXPECT_EQ(gap, 0u);
        EXPECT_TRUE(timeline.LeadingIsAbsence());
        ASSERT_TRUE(timeline.LeadingSilence());
        EXPECT_NEAR(double(*timeline.LeadingSilence()) / kRate, back + latency, 0.002);
        EXPECT_NEAR(double(kept + *timeline.LeadingSilence()) / kRate, stopAt, 0.002);
        EXPECT_EQ(timeline.ShortOfStop(stopAt), 0u);
    }
}

// A stop with the source still gone and no audio ever come: the whole take
// is the gap, none of it leading silence.
TEST(CaptureTimeline, AStopBeforeAnyAudioIsAllGap)
{
    CaptureTimeline timeline(kRate);
    EXPECT_EQ(timeline.GapBefore(4.0, 0), std::uint64_t(4.0 * kRate));
    ASSERT_TRUE(timeline.LeadingSilence());
    EXPECT_EQ(*timeline.LeadingSilence(), 0u);
    EXPECT_FALSE(timeline.LeadingIsAbsence());
    EXPECT_EQ(timeline.ShortOfStop(4.0), 0u);
}

TEST(CaptureTimeline, NoGapWhenNoTimeWasLost)
{
    CaptureTimeline timeline(kRate);
    const std::uint64_t kept = Feed(timeline, 0, 0.004, 1.0, 2.0, std::nullopt);
    EXPECT_EQ(timeline.GapBefore(double(kept + kBuffer) / kRate + 0.004, kBuffer), 0u);
}

// A break in the capture at `at` seconds for `length` seconds, each buffer
// arriving 4 ms after its last frame was captured. Asleep, the computer
// captured nothing and the suspended clock grows by the length at the
// resume; stalled (the process frozen, awake), the server kept the audio and
// hands it over in a burst when the process runs again. A stop is due at
// `stopAt`; `due` is the moment the take was due to end.
struct Break {
    const char* name;
    double at, length;
    bool asleep;
    double stopAt;
    double due;
    double gap;                     // the silence expected for the break, in seconds
    std::optional<double> cutAt;    // where a take due at `due` ends, when not at the stop
};

struct Outcome {
    std::uint64_t kept = 0, gap = 0;
    int resumes = 0;
};

Outcome CaptureAcross(CaptureTimeline& timeline, const Break& b)
{
    constexpr double latency = 0.004;
    Outcome out;
    bool last = false;
    const double back = b.at + b.length;
    for (std::uint64_t captured = kBuffer; !last; captured += kBuffer) {
        const double at = captured / kRate;
        if (b.asleep && at > b.at && at <= back)
            continue; // never captured
        const double arrival = (!b.asleep && at > b.at && at < back ? back : at) + latency;
        const double suspended = b.asleep && arrival >= back ? b.length : 0;
        if (const std::uint64_t slept = timeline.SleptBefore(arrival, suspended)) {
            ++out.resumes;
            out.gap += slept;
        }
        out.kept += timeline.Arrive(arrival, kBuffer, arrival >= b.stopAt ? std::optional(b.stopAt) : std::nullopt, last);
    }
    return out;
}

// A sleep keeps its time as silence, so the take spans its schedule; a
// stall is not a sleep and adds nothing; a take due to end within a sleep
// (or before its resume) is cut there, not at the stop after the resume.
TEST(CaptureTimeline, ASleepIsKeptAsSilenceAndAStallIsNot)
{
    const Break cases[] = {
        {"no sleep", 100, 0, true, 6.0, 6.0, 0, std::nullopt},
        {"a sleep mid-take", 2.0, 30.0, true, 40.0, 40.0, 30.0, std::nullopt},
        {"a sleep just after start", 0.3, 5.0, true, 8.0, 8.0, 5.0, std::nullopt},
        {"a stall, not a sleep", 2.0, 5.0, false, 10.0, 10.0, 0, std::nullopt},
        {"a sleep through the end", 2.0, 600.0, true, 602.5, 10.0, 600.0, 10.0},
        {"a sleep, the end after the resume", 2.0, 30.0, true, 34.0, 33.0, 30.0, std::nullopt},
    };
    for (const Break& b : cases) {
        SCOPED_TRACE(b.name);
        CaptureTimeline timeline(kRate);
        const Outcome out = CaptureAcross(timeline, b);
        ASSERT_TRUE(timeline.LeadingSilence());
        EXPECT_EQ(out.resumes, b.gap > 0 ? 1 : 0);
        EXPECT_NEAR(double(out.gap) / kRate, b.gap, 0.01);
        // The take runs from start to the stop, the sleep included.
        EXPECT_NEAR(double(*timeline.LeadingSilence() + out.gap + out.kept) / kRate, b.stopAt, double(kBuffer) / kRate);
        const auto cut = timeline.FramesToMomentBeforeResume(b.due);
        ASSERT_EQ(cut.has_value(), b.cutAt.has_value());
        if (b.cutAt) {
            EXPECT_NEAR(double(*cut) / kRate, *b.cutAt, 0.001);
        }
    }
}

} // namespace
