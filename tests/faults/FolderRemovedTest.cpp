// The folder of the recordings removed between the record and the save.
#include "tests/faults/TakeFixture.h"

namespace nivora::faults {
namespace {

// TakeTest already has the take helpers, `user`, kRate, kBytesPerFrame and kSaveWarning used
// below, so this fixture adds nothing of its own.
class FolderRemovedTest : public TakeTest {};

TEST_F(FolderRemovedTest, WarnsPromptsAndSavesTheWholeTakeElsewhere)
{
    const char* fault = "folder removed between record and save";
    ScratchFolder scratch;
    const std::filesystem::path target = scratch.Path() / "録音";
    const std::filesystem::path elsewhere = scratch.Path() / "elsewhere";
    std::filesystem::create_directories(target);
    std::filesystem::create_directories(elsewhere);
    // Five seconds of counter frames, fixed before the take starts so the saved count can be
    // checked exactly.
    constexpr std::uint64_t kFrames = 5 * kRate;
    UseCounterSignal(kFrames);
    StartTake(target);
    ASSERT_TRUE(WaitForCaptureEnd());
    // The folder goes only after capture has ended, so the fault meets the save and not the
    // recording.
    std::filesystem::remove_all(target);
    // The prompt's answer is arranged before EndTake, because the save, and so the prompt, runs
    // inside EndTake.
    AnswerPromptWith(elsewhere);
    EndTake();

    std::uint64_t frames = 0;
    const std::uint64_t intact = IntactFrames(elsewhere / TakeName(), frames);
    const bool warned = user.Boxes().size() == 1 && user.Boxes()[0].text == kSaveWarning;
    const bool passed = warned && !std::filesystem::exists(target) && frames == kFrames && intact == kFrames;
    // Lost frames are kFrames less the intact ones, clamped at zero by std::min: with 3 frames
    // fewer intact than kFrames, 3 frames are reported lost.
    RecordFault(fault,
                std::string(warned ? "save refused, warning and folder prompt" : "NO warning")
                    + "; saved " + std::to_string(frames) + " of " + std::to_string(kFrames)
                    + " frames in the folder typed into the prompt",
                FramesAndBytes(kFrames - std::min(intact, kFrames), kBytesPerFrame), passed);
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].text, kSaveWarning);
    // Exactly one dialog, the folder prompt, ran after the single warning box.
    EXPECT_EQ(user.DialogsRun(), std::vector<UINT>{IDD_FOLDER_DIALOG});
    EXPECT_FALSE(std::filesystem::exists(target)) << "the removed folder was made again";
    EXPECT_EQ(frames, kFrames);
    EXPECT_EQ(intact, kFrames);
    // No MCI device stays open after the refused save and the redirected one.
    EXPECT_EQ(mci::OpenMciDeviceCount(), 0u);
}

} // namespace
} // namespace nivora::faults
