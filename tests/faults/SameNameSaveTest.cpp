// Two copies of the program end their takes in the same second into the
// same folder: the same file name. Each copy is a process of its own with a
// take of its own (of different lengths, so the saved file tells whose it
// is), and both save at once, again and again. The first take to get the
// name keeps it whole; the other save fails like any unwritable path (the
// program then warns and prompts for a folder) and its take waits for that
// next try, which must succeed.
#include "tests/faults/FaultSupport.h"
#include "tests/support/WavCheck.h"

#include "platform/mci/Mci.h"

namespace nivora::faults {
namespace {

constexpr int kRounds = 30;
constexpr std::uint64_t kFramesA = 8000;
constexpr std::uint64_t kFramesB = 12000;

class SameNameSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder_);
        for (HelperProcess* copy : {&a_, &b_}) {
            const bool isA = copy == &a_;
            const auto cache = scratch_.Path() / (isA ? "cache-A" : "cache-B");
            std::filesystem::create_directories(cache);
            std::string why;
            ASSERT_TRUE(copy->Start({"save-race", std::to_string(isA ? kFramesA : kFramesB)},
                                    {{"XDG_CACHE_HOME", cache.string()}}, why))
                << why;
            ASSERT_EQ(copy->ReadLine(std::chrono::seconds(30)), "ready");
        }
    }

    void TearDown() override
    {
        a_.Write("quit\n");
        b_.Write("quit\n");
        a_.Wait(std::chrono::seconds(10));
        b_.Wait(std::chrono::seconds(10));
    }

    static std::optional<MCIERROR> Saved(HelperProcess& copy)
    {
        const auto line = copy.ReadLine(std::chrono::seconds(30));
        if (!line || line->rfind("saved ", 0) != 0)
            return std::nullopt;
        return static_cast<MCIERROR>(std::stoul(line->substr(6)));
    }

    // The frames of a whole counter take in the file; 0 when it is none.
    static std::uint64_t WholeTakeFrames(const std::filesystem::path& path)
    {
        const auto wav = test::ReadWav(path.string());
        if (!wav || test::FirstCounterBreak(*wav, 0) != -1)
            return 0;
        return static_cast<std::uint64_t>(wav->frames);
    }

    ScratchFolder scratch_;
    std::filesystem::path folder_ = scratch_.Path() / "recordings";
    HelperProcess a_, b_;
};

TEST_F(SameNameSaveTest, TheFirstFileStaysAndTheOtherTakeWaitsForItsNextTry)
{
    const char* fault = "two copies saving the same name";
    int bothSaved = 0, neitherSaved = 0, refusedOther = 0, wonA = 0, wonB = 0, notWhole = 0, retriesLost = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto name = folder_ / ("25_1211_1830_" + std::to_string(round) + ".wav");
        a_.Write("save " + name.string() + "\n");
        b_.Write("save " + name.string() + "\n");
        const auto codeA = Saved(a_);
        const auto codeB = Saved(b_);
        ASSERT_TRUE(codeA && codeB) << "a copy stopped answering";
        if (*codeA == 0 && *codeB == 0)
            ++bothSaved;
        else if (*codeA != 0 && *codeB != 0)
            ++neitherSaved;
        else {
            const bool aWon = *codeA == 0;
            (aWon ? wonA : wonB)++;
            if ((aWon ? *codeB : *codeA) == kMciErrCannotWrite)
                ++refusedOther;
            if (WholeTakeFrames(name) != (aWon ? kFramesA : kFramesB))
                ++notWhole;
            // The refused take's next try, into a name of its own.
            HelperProcess& loser = aWon ? b_ : a_;
            const auto retry = folder_ / ("retry-" + std::to_string(round) + ".wav");
            loser.Write("save " + retry.string() + "\n");
            const auto code = Saved(loser);
            if (!code || *code != 0 || WholeTakeFrames(retry) != (aWon ? kFramesB : kFramesA))
                ++retriesLost;
        }
    }
    const std::size_t files = EntryCount(folder_);
    const std::size_t expectedFiles = 2 * static_cast<std::size_t>(kRounds - bothSaved - neitherSaved);
    const bool passed = bothSaved == 0 && neitherSaved == 0 && refusedOther == kRounds && notWhole == 0
        && retriesLost == 0 && files == expectedFiles;
    RecordFault(fault,
                "of " + std::to_string(kRounds) + " rounds: A got the name " + std::to_string(wonA) + " times, B "
                    + std::to_string(wonB) + "; the other save refused as an unwritable path (the program warns and prompts for a folder) "
                    + std::to_string(refusedOther) + " times, and its next try saved it; both saved "
                    + std::to_string(bothSaved) + ", neither " + std::to_string(neitherSaved) + "; "
                    + std::to_string(files - std::min(files, expectedFiles)) + " stray files",
                std::to_string(bothSaved + notWhole + retriesLost) + " takes", passed);
    EXPECT_EQ(bothSaved, 0) << "a save replaced the other copy's file";
    EXPECT_EQ(neitherSaved, 0);
    EXPECT_EQ(refusedOther, kRounds);
    EXPECT_EQ(notWhole, 0);
    EXPECT_EQ(retriesLost, 0);
    EXPECT_EQ(files, expectedFiles);
}

} // namespace
} // namespace nivora::faults
