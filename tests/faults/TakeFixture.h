#pragma once
// The main dialog recording a real take on the frame-counter signal (16-bit
// mono, 8000 Hz, every sample its frame's index), armed for 10:00:00 to
// 10:00:05 on a fixed clock, with ticks delivered by the test. Whatever
// reaches the saved file can be checked frame by frame: a lost, repeated or
// silenced frame breaks the count.
#include "recording/SaveCommand.h"
#include "tests/faults/FaultSupport.h"
#include "tests/support/CaptureWait.h"
#include "tests/support/WavCheck.h"
#include "tests/support/MainDialogFixture.h"

#include <chrono>
#include <thread>

namespace nivora::faults {

inline constexpr std::uint32_t kRate = 8000;
inline constexpr std::uint64_t kBytesPerFrame = 2;
inline constexpr char kSaveWarning[] = "パス名が不正なため保存できません";

class TakeTest : public nivora::test::MainDialogTest {
protected:
    // The signal: real-time pace unless `frames` is given; then the input
    // delivers that many frames as fast as they are taken and goes away.
    void UseCounterSignal(std::optional<std::uint64_t> frames)
    {
        audio::SignalShape signal;
        signal.waveform = audio::SignalShape::Waveform::FrameCounter;
        if (frames) {
            signal.pace = audio::SignalShape::Pace::Fast;
            signal.endAfterFrames = frames;
        }
        audio::UseSignalInput(signal);
        UseRealDevice();
    }

    // Arms the reservation into `folder` and delivers the start second's tick.
    void StartTake(const std::filesystem::path& folder)
    {
        FillTimes({"10", "0", "0", "10", "0", "5"});
        FillFormat(folder.c_str(), "8000", "16", "モノラル");
        Reserve();
        TickAt(LocalTime(10, 0, 0));
    }

    // Delivers the end second's tick: stop, save (with whatever the scripted
    // user answers), close.
    void EndTake() { TickAt(LocalTime(10, 0, 5)); }

    // Waits (20 s at most) until the input has gone away or the disk has
    // refused the take.
    static bool WaitForCaptureEnd() { return test::WaitForCaptureEnd("WaveFile"); }

    // The name the end of the reservation gives the take.
    static std::string TakeName() { return TakeFileName(CTime(LocalTime(10, 0, 5))).str(); }

    // The user answers the save warning, then types `folder` into the
    // prompt and confirms it.
    void AnswerPromptWith(const std::filesystem::path& folder)
    {
        const std::string text = folder.string();
        user.Answer(IDOK).Drive([text](CDialog& prompt) {
            nivora::test::SetText(prompt, IDC_FOLDER, text.c_str());
            nivora::test::Click(prompt, IDOK);
        });
    }

    // Frames of the saved take that count on from 0 without a break (all of
    // them when it is whole); 0 when there is no readable file.
    static std::uint64_t IntactFrames(const std::filesystem::path& wavPath, std::uint64_t& frames)
    {
        frames = 0;
        const auto wav = test::ReadWav(wavPath.string());
        if (!wav)
            return 0;
        frames = static_cast<std::uint64_t>(wav->frames);
        const std::int64_t broken = test::FirstCounterBreak(*wav, 0);
        return broken < 0 ? frames : static_cast<std::uint64_t>(broken);
    }
};

} // namespace nivora::faults
