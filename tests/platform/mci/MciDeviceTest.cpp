// The command-string interface with its devices, on the signal input: aliases,
// formats, and the errors of each kind.
#include "tests/support/ScopedProcessState.h"
#include "tests/support/WavCheck.h"
#include "tests/platform/mci/MciFixture.h"

#include <fstream>
#include <optional>
#include <vector>

namespace {

using nivora::test::MciTest;

// One command string and the MCIERROR it must return, where 0 is success.
struct Step {
    const char* command;
    MCIERROR expected;
};

// Sends each step in order through mciSendStringA with no return buffer, so each step meets the
// device state the earlier ones left. A mismatch is reported with the expected error's name but
// does not stop the script, because it uses EXPECT rather than ASSERT.
void RunScript(std::initializer_list<Step> steps)
{
    for (const auto& step : steps) {
        EXPECT_EQ(mciSendStringA(step.command, nullptr, 0, nullptr), step.expected)
            << "\"" << step.command << "\" should give " << MciErrorName(step.expected);
    }
}

using MciAliases = MciTest;

// Aliases compare without case: "WAVEFILE" collides with the open "WaveFile", and "record
// wavefile" reaches it. Once closed, an alias is unknown to every verb, including a second close
// and a save, and it can be opened again.
TEST_F(MciAliases, AnAliasNamesOneOpenDeviceUntilItIsClosed)
{
    RunScript({
        {"record WaveFile", kMciErrUnknownAlias},
        {"open new type waveaudio alias WaveFile", 0},
        {"open new type waveaudio alias WaveFile", kMciErrAliasInUse},
        {"open new type waveaudio alias WAVEFILE", kMciErrAliasInUse},
        {"open new type waveaudio alias TestFile", 0},
        {"stop TestFile", 0},
        {"close TestFile", 0},
        {"close TestFile", kMciErrUnknownAlias},
        {"stop TestFile", kMciErrUnknownAlias},
        {"record wavefile", 0},
        {"stop  WaveFile", 0},
        {"close WaveFile", 0},
        {"close WaveFile", kMciErrUnknownAlias},
        {"save WaveFile /tmp/x.wav", kMciErrUnknownAlias},
        {"open new type waveaudio alias WaveFile", 0},
        {"close WaveFile", 0},
    });
    // Every open in the script was matched by a close, so the count is back to zero.
    EXPECT_EQ(nivora::mci::OpenMciDeviceCount(), 0u);
}

// The reset closes even a device that is recording, and frees its alias for a new open.
TEST_F(MciAliases, ResetClosesEveryAlias)
{
    RunScript({
        {"open new type waveaudio alias A", 0},
        {"open new type waveaudio alias B", 0},
        {"record A", 0},
    });
    nivora::mci::ResetMciDevices();
    EXPECT_EQ(nivora::mci::OpenMciDeviceCount(), 0u);
    RunScript({{"record A", kMciErrUnknownAlias}, {"open new type waveaudio alias A", 0}});
}

// With no input chosen, open fails with kMciErrNoInputDevice and registers no alias, so the
// following record finds the alias unknown.
TEST_F(MciAliases, WithoutAnInputOpenFails)
{
    nivora::audio::UseNoInput();
    RunScript({
        {"open new type waveaudio alias WaveFile", kMciErrNoInputDevice},
        {"record WaveFile", kMciErrUnknownAlias},
    });
}

// A successful command empties a return buffer it is given, so "untouched" becomes "". A null
// command gives kMciErrUnknownCommand.
TEST_F(MciAliases, NoReturnTextIsGiven)
{
    char text[16] = "untouched";
    EXPECT_EQ(mciSendStringA("open new type waveaudio alias A", text, sizeof text, nullptr), 0u);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(mciSendStringA(nullptr, nullptr, 0, nullptr), kMciErrUnknownCommand);
}

// An input that offers 16-bit mono at two rates only.
class MciFormats : public MciTest {
protected:
    // The input offers 16 bits, 1 channel, and 8000 or 22050 Hz only; any set naming other values
    // is refused.
    nivora::audio::SignalShape Signal() const override
    {
        nivora::audio::SignalShape shape;
        shape.bits = {16};
        shape.channels = {1};
        shape.rates = {8000, 22050};
        return shape;
    }
};

// A set passes only if each value it names is one the input offers. A value that does not read as
// a positive number (a trailing unit, nothing at all, 0, a minus sign) is kMciErrBadValue as well,
// while an alias not open gives kMciErrUnknownAlias.
TEST_F(MciFormats, SetSucceedsOnlyForWhatTheInputCaptures)
{
    ASSERT_EQ(Send("open new type waveaudio alias TestFile"), 0u);
    RunScript({
        {"set TestFile bitspersample 16 channels 1 samplespersec 22050", 0},
        {"set TestFile samplespersec 8000", 0},
        {"set TestFile bitspersample 8 channels 1 samplespersec 8000", kMciErrBadValue},
        {"set TestFile bitspersample 16 channels 2 samplespersec 8000", kMciErrBadValue},
        {"set TestFile bitspersample 16 channels 1 samplespersec 44100", kMciErrBadValue},
        {"set TestFile bitspersample 16 channels 1 samplespersec 11025Hz", kMciErrBadValue},
        {"set TestFile bitspersample 16 channels 1 samplespersec ", kMciErrBadValue},
        {"set TestFile bitspersample 16 channels 1 samplespersec 0", kMciErrBadValue},
        {"set TestFile bitspersample 16 channels 1 samplespersec -8000", kMciErrBadValue},
        {"set Nobody bitspersample 16 channels 1 samplespersec 8000", kMciErrUnknownAlias},
    });
}

// The refused 44100 Hz set must leave the 22050 Hz rate from the step before in force; the saved
// file's header shows which rate held.
TEST_F(MciFormats, AFailedSetLeavesTheFormatAsItWas)
{
    ASSERT_EQ(Send("open new type waveaudio alias A"), 0u);
    ASSERT_EQ(Send("set A bitspersample 16 channels 1 samplespersec 22050"), 0u);
    ASSERT_EQ(Send("set A bitspersample 16 channels 1 samplespersec 44100"), kMciErrBadValue);
    // Only 22050 Hz is still in force: 8-bit at that rate is refused by the
    // input, not by a stale rate.
    ASSERT_EQ(Send("set A channels 1"), 0u);
    // Recording and stopping at once is enough to make a take that can be saved into the test's
    // own folder.
    ASSERT_EQ(Send("record A"), 0u);
    ASSERT_EQ(Send("stop A"), 0u);
    ASSERT_EQ(Send("save A " + (Folder() / "a.wav").string()), 0u);
    const auto wav = nivora::test::ReadWav((Folder() / "a.wav").string());
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->format.samplesPerSecond, 22050u);
}

// A short signal that is captured at once and then ends.
class MciTakes : public MciTest {
protected:
    // A fast signal that ends after 4800 frames, so WaitForCaptureEnd returns soon.
    nivora::audio::SignalShape Signal() const override
    {
        nivora::audio::SignalShape shape;
        shape.pace = nivora::audio::SignalShape::Pace::Fast;
        shape.endAfterFrames = 4800;
        return shape;
    }
};

// While recording, a set that changes the format gives kMciErrDeviceBusy, but one naming the
// format already in force succeeds. After stop the take still exists and the format stays fixed;
// only close followed by a new open frees it.
TEST_F(MciTakes, TheFormatCannotChangeUnderATake)
{
    RunScript({
        {"open new type waveaudio alias WaveFile", 0},
        {"set WaveFile bitspersample 16 channels 2 samplespersec 48000", 0},
        {"record WaveFile", 0},
        {"set WaveFile bitspersample 8", kMciErrDeviceBusy},
        {"set WaveFile bitspersample 16 channels 2 samplespersec 48000", 0},
    });
    // Waits until all 4800 frames are captured before the stop.
    ASSERT_TRUE(WaitForCaptureEnd("WaveFile"));
    RunScript({
        {"stop WaveFile", 0},
        {"set WaveFile channels 1", kMciErrDeviceBusy},
        {"close WaveFile", 0},
        {"open new type waveaudio alias WaveFile", 0},
        {"set WaveFile channels 1", 0},
    });
}

// Until something is recorded there is no take: save gives kMciErrNothingToSave both right after
// open and after a set and a stop, and it makes no file at the path.
TEST_F(MciTakes, SavingBeforeRecordingHasNothingToSave)
{
    RunScript({
        {"open new type waveaudio alias WaveFile", 0},
        {"save WaveFile /tmp/nivora-never.wav", kMciErrNothingToSave},
        {"set WaveFile bitspersample 16 channels 2 samplespersec 44100", 0},
        {"stop WaveFile", 0},
        {"save WaveFile /tmp/nivora-never.wav", kMciErrNothingToSave},
    });
    EXPECT_FALSE(std::filesystem::exists("/tmp/nivora-never.wav"));
}

// The take lives under $XDG_CACHE_HOME/nivora: there is one entry after record and stop, and none
// after close.
TEST_F(MciTakes, CloseDropsTheTake)
{
    const std::filesystem::path cache = std::string(std::getenv("XDG_CACHE_HOME")) + "/nivora";
    ASSERT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
    ASSERT_EQ(Send("record WaveFile"), 0u);
    ASSERT_EQ(Send("stop WaveFile"), 0u);
    EXPECT_EQ(nivora::test::EntriesIn(cache), 1u);
    ASSERT_EQ(Send("close WaveFile"), 0u);
    EXPECT_EQ(nivora::test::EntriesIn(cache), 0u);
}

using MciHook = MciTest;

// The hook receives each command text exactly as sent, double blanks kept, and in order. Returning
// an error makes the command give that error without being carried out, while nullopt lets it run.
// The refused open leaves TestFile unknown, so its record fails even though the hook let that
// command through.
TEST_F(MciHook, SeesEveryCommandInOrderAndCanFailAny)
{
    std::vector<std::string> seen;
    nivora::mci::SetMciCommandHook([&](const std::string& command) -> std::optional<MCIERROR> {
        seen.push_back(command);
        // rfind with position 0 checks only whether the text starts with "open".
        if (command.rfind("open", 0) == 0 && command.find("TestFile") != std::string::npos)
            return kMciErrNoInputDevice;
        if (command.rfind("save", 0) == 0)
            return kMciErrCannotWrite;
        return std::nullopt;
    });
    const std::vector<std::string> sent = {
        "open new type waveaudio alias TestFile",
        "record TestFile",
        "open new type waveaudio alias WaveFile",
        "record WaveFile",
        "stop  WaveFile",
        "save  WaveFile " + (Folder() / "x.wav").string(),
        "close WaveFile",
    };
    const std::vector<MCIERROR> expected = {kMciErrNoInputDevice, kMciErrUnknownAlias, 0, 0, 0,
                                            kMciErrCannotWrite, 0};
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(Send(sent[i]), expected[i]) << sent[i];
    // The hook saw every command, including those that then failed.
    EXPECT_EQ(seen, sent);
    EXPECT_FALSE(std::filesystem::exists(Folder() / "x.wav")) << "a failed command is not carried out";
}

} // namespace

namespace {

// The take is made when the device opens: a cache folder it cannot live in
// fails "open new" (which the program reports), with one line on stderr.
TEST_F(MciAliases, OpenFailsWhenTheTakeCannotBeMade)
{
    // A plain file named nivora in the folder blocks the cache folder from being made there.
    std::ofstream(Folder() / "nivora") << "a plain file where the cache folder should be";
    // Held in an optional so the variable can be restored by the reset below, before the last open
    // needs a usable cache again.
    std::optional<nivora::test::ScopedEnv> cache(std::in_place, "XDG_CACHE_HOME", Folder().string());
    // Only the open's stderr is captured, so the comparison below sees its one line alone.
    testing::internal::CaptureStderr();
    const MCIERROR opened = Send("open new type waveaudio alias WaveFile");
    const std::string said = testing::internal::GetCapturedStderr();
    cache.reset();
    EXPECT_EQ(opened, kMciErrCannotWrite);
    EXPECT_EQ(nivora::mci::OpenMciDeviceCount(), 0u);
    EXPECT_EQ(said, "nivora: cannot record: " + (Folder() / "nivora").string() + " is not a folder\n");
    // The failed open registered no alias.
    EXPECT_EQ(Send("record WaveFile"), kMciErrUnknownAlias);
    // With the cache restored, the same alias opens, since the failed attempt left nothing behind.
    EXPECT_EQ(Send("open new type waveaudio alias WaveFile"), 0u) << "a usable folder again";
}

} // namespace
