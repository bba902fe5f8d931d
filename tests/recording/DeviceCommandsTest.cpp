// The device vocabulary, byte for byte, and that the device itself accepts it.
#include "platform/audio/InputChoice.h"
#include "platform/mci/Mci.h"
#include "platform/mci/MciTesting.h"
#include "recording/DeviceCommands.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DeviceCommands, AreTheExactStrings)
{
    // The expected strings keep the doubled blank in the stop-at-end and two-blank save verbs and
    // the trailing blank after each save verb, so a change of even one space fails here; the retry
    // verb must equal the two-blank form.
    const struct {
        const char* actual;
        const char* expected;
    } cases[] = {
        {kOpenTestFile, "open new type waveaudio alias TestFile"},
        {kCloseTestFile, "close TestFile"},
        {kOpenWaveFile, "open new type waveaudio alias WaveFile"},
        {kRecordWaveFile, "record WaveFile"},
        {kStopWaveFile, "stop WaveFile"},
        {kStopWaveFileAtEnd, "stop  WaveFile"},
        {kCloseWaveFile, "close WaveFile"},
        {kSaveVerbOneBlank, "save WaveFile "},
        {kSaveVerbTwoBlanks, "save  WaveFile "},
        {kSaveVerbRetry, "save  WaveFile "},
        {kTestFileAlias, "TestFile"},
        {kWaveFileAlias, "WaveFile"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(c.actual), c.expected);
}

// BuildFormatCommand adds nothing beyond its own words: an empty rate leaves the command ending in
// "samplespersec ", and a rate of " 8000 Hz" keeps its own leading blank, giving two.
TEST(DeviceCommands, FormatCommandJoinsItsPiecesWithoutFurtherBlanks)
{
    const struct {
        LPCSTR alias;
        const char* bits;
        const char* channels;
        const char* rate;
        const char* expected;
    } cases[] = {
        {kWaveFileAlias, "16", "2", "44100", "set WaveFile bitspersample 16 channels 2 samplespersec 44100"},
        {kTestFileAlias, "8", "1", "11025", "set TestFile bitspersample 8 channels 1 samplespersec 11025"},
        {kWaveFileAlias, "16", "1", "", "set WaveFile bitspersample 16 channels 1 samplespersec "},
        {kWaveFileAlias, "8", "2", " 8000 Hz", "set WaveFile bitspersample 8 channels 2 samplespersec  8000 Hz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildFormatCommand(c.alias, c.bits, c.channels, c.rate).str(), c.expected);
}

// The vocabulary is understood by the device it is written for.
TEST(DeviceCommands, TheDeviceAcceptsTheWholeVocabulary)
{
    // The device reads signal input, and resetting it first makes the open-device count at the end
    // reflect only the opens and closes below.
    nivora::audio::UseSignalInput({});
    nivora::mci::ResetMciDevices();
    // No return buffer or callback window is passed, so only the status code is checked, with 0
    // meaning accepted.
    const auto send = [](LPCSTR command) { return mciSendStringA(command, nullptr, 0, nullptr); };
    EXPECT_EQ(send(kOpenTestFile), 0u);
    EXPECT_EQ(send(BuildFormatCommand(kTestFileAlias, "16", "2", "44100")), 0u);
    // A rate with a unit glued on is refused with kMciErrBadValue, yet TestFile stays open, so the
    // close after it still succeeds.
    EXPECT_EQ(send(BuildFormatCommand(kTestFileAlias, "16", "2", "11025Hz")), kMciErrBadValue);
    EXPECT_EQ(send(kCloseTestFile), 0u);
    EXPECT_EQ(send(kOpenWaveFile), 0u);
    EXPECT_EQ(send(BuildFormatCommand(kWaveFileAlias, "8", "1", "8000")), 0u);
    EXPECT_EQ(send(kRecordWaveFile), 0u);
    EXPECT_EQ(send(kStopWaveFile), 0u);
    EXPECT_EQ(send(kStopWaveFileAtEnd), 0u);
    // Both save forms fail only with kMciErrCannotWrite on the given path, so the device reads
    // each of them up to the file name.
    EXPECT_EQ(send((std::string(kSaveVerbOneBlank) + "D:\\rec\\01_0315_2305_07.wav").c_str()), kMciErrCannotWrite);
    EXPECT_EQ(send((std::string(kSaveVerbTwoBlanks) + "D:\\rec\\01_0315_2305_07.wav").c_str()), kMciErrCannotWrite);
    EXPECT_EQ(send(kCloseWaveFile), 0u);
    // Each open above is paired with a close, so no device may remain open.
    EXPECT_EQ(nivora::mci::OpenMciDeviceCount(), 0u);
    nivora::audio::UseDefaultInput();
}

} // namespace
