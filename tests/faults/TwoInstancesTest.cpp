// Two copies of the program leaving at the same moment, again and again: both
// write the whole form into the one settings file they share. Afterwards the
// file must be one copy's complete version: never keys of both, never cut.
#include "tests/faults/FaultSupport.h"

#include <fstream>
#include <iterator>

namespace nivora::faults {
namespace {

// Number of simultaneous-leave rounds; it is also the denominator in the recorded summary.
constexpr int kRounds = 100;

// Reads in binary mode, so the "\r\n" line ends survive and whole files compare byte for byte.
std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts copies "A" and "B" with the same config folder but separate cache folders, so the
// settings file is the only thing they share.
class TwoInstancesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(config_);
        for (const char* variant : {"A", "B"}) {
            const auto cache = scratch_.Path() / (std::string("cache-") + variant);
            std::filesystem::create_directories(cache);
            std::string why;
            auto& copy = variant[0] == 'A' ? a_ : b_;
            ASSERT_TRUE(copy.Start({"leave", variant},
                                   {{"XDG_CONFIG_HOME", config_.string()}, {"XDG_CACHE_HOME", cache.string()}}, why))
                << why;
            // Neither copy is driven until it reports "ready"; after 30 s the fixture setup fails.
            ASSERT_EQ(copy.ReadLine(std::chrono::seconds(30)), "ready");
        }
    }

    // Asks both copies to quit and gives each up to 10 s; the outcome is not checked.
    void TearDown() override
    {
        a_.Write("quit\n");
        b_.Write("quit\n");
        a_.Wait(std::chrono::seconds(10));
        b_.Wait(std::chrono::seconds(10));
    }

    // Lets the given copies leave at once and waits until each has left and
    // opened its next dialog.
    void Leave(std::initializer_list<HelperProcess*> copies)
    {
        // Every copy is sent "go" before any reply is read, so the leaves overlap; reading between
        // the writes would run them one after the other.
        for (HelperProcess* copy : copies)
            copy->Write("go\n");
        for (HelperProcess* copy : copies) {
            ASSERT_EQ(copy->ReadLine(std::chrono::seconds(30)), "done");
            ASSERT_EQ(copy->ReadLine(std::chrono::seconds(30)), "ready");
        }
    }

    std::filesystem::path Profile() const { return config_ / "nivora-test.INI"; }

    ScratchFolder scratch_;
    // Initialised from scratch_, which works only because scratch_ is declared above and so is
    // built first.
    std::filesystem::path config_ = scratch_.Path() / "config";
    HelperProcess a_, b_;
};

TEST_F(TwoInstancesTest, SettingsFileIsAlwaysOneCompleteVersion)
{
    const char* fault = "two instances leave at the same moment, 100 times";
    // A then B leave alone, one at a time, to capture each copy's complete version for the
    // comparisons below.
    ASSERT_NO_FATAL_FAILURE(Leave({&a_}));
    const std::string versionA = ReadText(Profile());
    ASSERT_NO_FATAL_FAILURE(Leave({&b_}));
    const std::string versionB = ReadText(Profile());
    // The two versions must differ, or a mixed file could not be told from a clean one; A's
    // version must hold its folder line.
    ASSERT_NE(versionA, versionB);
    ASSERT_NE(versionA.find("pass=/srv/録音/a\r\n"), std::string::npos) << versionA;

    int lastA = 0, lastB = 0, mixed = 0, cut = 0;
    std::string firstBad;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_NO_FATAL_FAILURE(Leave({&a_, &b_}));
        const std::string text = ReadText(Profile());
        if (text == versionA)
            ++lastA;
        else if (text == versionB)
            ++lastB;
        else {
            (versionA.rfind(text, 0) == 0 || versionB.rfind(text, 0) == 0 ? cut : mixed)++;
            if (firstBad.empty())
                firstBad = text;
        }
    }
    // Subtracts the settings file itself, so any other entry left in the folder counts as stray.
    const std::size_t strayFiles = EntryCount(config_) - 1;
    const bool passed = mixed == 0 && cut == 0 && strayFiles == 0;
    // Passes only with no mixed file, no cut file and no stray file; the last argument reports how
    // many of the rounds went wrong.
    RecordFault(fault,
                "file held A's version " + std::to_string(lastA) + " times, B's " + std::to_string(lastB)
                    + ", a mix " + std::to_string(mixed) + ", a cut file " + std::to_string(cut) + "; "
                    + std::to_string(strayFiles) + " stray files",
                std::to_string(mixed + cut) + " of " + std::to_string(kRounds) + " settings files", passed);
    EXPECT_EQ(mixed, 0) << "first bad file:\n" << firstBad;
    EXPECT_EQ(cut, 0) << "first bad file:\n" << firstBad;
    EXPECT_EQ(strayFiles, 0u) << "temporary files left in the settings folder";
}

} // namespace
} // namespace nivora::faults
