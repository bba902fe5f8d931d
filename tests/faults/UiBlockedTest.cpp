// The user-interface thread blocked for five seconds in the middle of a take
// (a handler that hangs, a slow window system): capture and writing run on
// threads of their own and must not drop a frame meanwhile.
#include "tests/faults/TakeFixture.h"

namespace nivora::faults {
namespace {

class UiBlockedTest : public TakeTest {};

TEST_F(UiBlockedTest, FiveSecondsLoseNoFrame)
{
    const char* fault = "user-interface thread blocked 5 s mid-take";
    ScratchFolder folder;
    UseCounterSignal(std::nullopt); // real time
    using Clock = std::chrono::steady_clock;
    // The take runs from within StartTake to within EndTake: at least from
    // the first's return to the second's call, at most from the first's
    // call to the second's return.
    const auto starting = Clock::now();
    StartTake(folder.Path());
    const auto started = Clock::now();
    ASSERT_EQ(g_recording, 1);
    // The fault itself: the thread that runs every handler does nothing else.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const auto ending = Clock::now();
    EndTake();
    const auto ended = Clock::now();
    const auto least = static_cast<std::uint64_t>(std::chrono::duration<double>(ending - started).count() * kRate);
    const auto most = static_cast<std::uint64_t>(std::chrono::duration<double>(ended - starting).count() * kRate);

    std::uint64_t frames = 0;
    const std::uint64_t intact = IntactFrames(folder.Path() / TakeName(), frames);
    // A frame of the signal's pace may fall either side of the stop.
    const std::uint64_t due = std::min(frames, least);
    const bool passed = frames >= least && intact == frames && user.Boxes().empty();
    RecordFault(fault,
                "recorded on; saved " + std::to_string(frames) + " frames, " + std::to_string(least) + " to "
                    + std::to_string(most) + " due, counter "
                    + (intact == frames ? "unbroken" : "broken at frame " + std::to_string(intact)),
                FramesAndBytes((least - due) + (frames - intact), kBytesPerFrame), passed);
    EXPECT_GE(frames, least) << "fewer frames than the time the take ran";
    EXPECT_LE(frames, most + kRate / 10) << "more frames than the time allows";
    EXPECT_EQ(intact, frames) << "a frame was lost or silenced while the thread was blocked";
    EXPECT_TRUE(user.Boxes().empty());
}

} // namespace
} // namespace nivora::faults
