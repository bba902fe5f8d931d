// A disk that fills up: under the take while it records, and under the
// folder the take is saved into.
#include "tests/faults/TakeFixture.h"

#include <cstdlib>

namespace nivora::faults {
namespace {


class DiskFullTest : public TakeTest {};

TEST_F(DiskFullTest, WhileCapturingKeepsEveryFrameThatReachedTheDisk)
{
    const char* fault = "disk full while capturing (256 KiB tmpfs under the take)";
    std::string why;
    // A 256 KiB tmpfs; when mounting is refused, the case is recorded as skipped instead of
    // failing.
    const auto disk = TmpfsMount::Mount(256 * 1024, why);
    if (!disk) {
        RecordSkipped(fault, why);
        GTEST_SKIP() << why;
    }
    ScratchFolder saved;
    std::uint64_t captured = 0;
    {
        // Captures go under the cache folder, so the take being recorded is written onto the small
        // disk; the variable is restored when the block ends, before EndTake.
        const test::ScopedEnv cache("XDG_CACHE_HOME", disk->Path().string());
        // Per its comment, 1,000,000 frames come to 2 MB, about eight times what the disk holds.
        UseCounterSignal(1'000'000); // 2 MB: far more than the disk holds
        StartTake(saved.Path());
        ASSERT_TRUE(WaitForCaptureEnd()) << "the capture went on with the disk full";
        const auto takes = WavFilesIn(disk->Path() / "nivora");
        ASSERT_EQ(takes.size(), 1u);
        const WavSizes onDisk = ReadWavSizes(takes[0]);
        // The frames captured are counted from the file's size past the data offset, and the
        // header's data size must agree with that count.
        captured = (onDisk.fileBytes - onDisk.dataOffset) / kBytesPerFrame;
        EXPECT_EQ(onDisk.dataBytes, captured * kBytesPerFrame) << "the take's header disagrees with its data";
    }
    // The end second saves the take into saved, a folder on an ordinary disk.
    EndTake();

    std::uint64_t frames = 0;
    const std::uint64_t intact = IntactFrames(saved.Path() / TakeName(), frames);
    // It passes only if something was captured, every captured frame was saved and is intact, and
    // no message box was shown.
    const bool passed = captured > 0 && intact == captured && frames == captured && user.Boxes().empty();
    RecordFault(fault,
                "capture ended by itself when the disk filled, after " + FramesAndBytes(captured, kBytesPerFrame)
                    + "; the end second saved " + std::to_string(frames) + " frames, no message",
                FramesAndBytes(captured - std::min(intact, captured), kBytesPerFrame) + " of those on disk",
                passed);
    EXPECT_GT(captured, 100'000u) << "the take stopped well before the disk was full";
    EXPECT_EQ(frames, captured);
    EXPECT_EQ(intact, captured) << "the saved take does not count on without a break";
    EXPECT_TRUE(user.Boxes().empty());
}

TEST_F(DiskFullTest, WhileSavingWarnsLeavesNothingBehindAndSavesElsewhere)
{
    const char* fault = "disk full while saving (64 KiB tmpfs as the folder, 78 KiB take)";
    std::string why;
    const auto disk = TmpfsMount::Mount(64 * 1024, why);
    if (!disk) {
        RecordSkipped(fault, why);
        GTEST_SKIP() << why;
    }
    ScratchFolder elsewhere;
    constexpr std::uint64_t kFrames = 5 * kRate;
    UseCounterSignal(kFrames);
    StartTake(disk->Path());
    ASSERT_TRUE(WaitForCaptureEnd());
    // The folder the prompt will receive is queued before EndTake, because the refused save raises
    // the prompt while EndTake runs.
    AnswerPromptWith(elsewhere.Path());
    EndTake();

    std::uint64_t frames = 0;
    const std::uint64_t intact = IntactFrames(elsewhere.Path() / TakeName(), frames);
    // Zero entries means the refused save left no partial file on the full disk.
    const std::size_t leftOnFullDisk = EntryCount(disk->Path());
    const bool warned = user.Boxes().size() == 1 && user.Boxes()[0].text == kSaveWarning;
    const bool passed = warned && leftOnFullDisk == 0 && frames == kFrames && intact == kFrames;
    RecordFault(fault,
                std::string(warned ? "save refused, warning and folder prompt" : "NO warning")
                    + "; saved " + std::to_string(frames) + " frames in the folder typed into the prompt; "
                    + std::to_string(leftOnFullDisk) + " files left on the full disk",
                FramesAndBytes(kFrames - std::min(intact, kFrames), kBytesPerFrame), passed);
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].text, kSaveWarning);
    // Exactly one dialog ran, and it was the folder prompt.
    EXPECT_EQ(user.DialogsRun(), std::vector<UINT>{IDD_FOLDER_DIALOG});
    EXPECT_EQ(leftOnFullDisk, 0u) << "a partial file was left on the full disk";
    EXPECT_EQ(frames, kFrames);
    EXPECT_EQ(intact, kFrames);
}

} // namespace
} // namespace nivora::faults
