// The command parser on its own: which texts are commands, and the exact
// error for each that is not.
#include "platform/mci/Mci.h"
#include "platform/mci/MciParse.h"

#include <gtest/gtest.h>

namespace {

using nivora::mci::ParseMciCommand;
using nivora::mci::Verb;

// A text and the one error it must produce.
struct ErrorCase {
    const char* text;
    MCIERROR error;
};

// Each kind of fault has its own code. An empty text, an unknown verb, a verb joined to its alias,
// a missing or misplaced keyword, or an extra or repeated word gives kMciErrUnknownCommand. A
// missing alias gives kMciErrUnknownAlias, so "open new type waveaudio" fails on the alias, while
// "open new alias WaveFile" lacks the type and fails as unknown. A wrong device type, or a value
// that does not read as a plain positive decimal number in range, gives kMciErrBadValue. That
// covers signs, decimals, units, an overflowing number, non-ASCII bytes and a missing value.
TEST(MciParse, RejectsWhatIsNotACommandWithItsOwnCode)
{
    const ErrorCase cases[] = {
        {"", kMciErrUnknownCommand},
        {"   ", kMciErrUnknownCommand},
        {"play WaveFile", kMciErrUnknownCommand},
        {"recordWaveFile", kMciErrUnknownCommand},
        {"open WaveFile", kMciErrUnknownCommand},
        {"open new alias WaveFile", kMciErrUnknownCommand},
        {"open new type cdaudio alias WaveFile", kMciErrBadValue},
        {"open new type waveaudio", kMciErrUnknownAlias},
        {"open new type waveaudio alias", kMciErrUnknownAlias},
        {"open new type waveaudio alias A alias B", kMciErrUnknownCommand},
        {"open new type waveaudio shareable alias A", kMciErrUnknownCommand},
        {"record", kMciErrUnknownAlias},
        {"stop   ", kMciErrUnknownAlias},
        {"close", kMciErrUnknownAlias},
        {"save", kMciErrUnknownAlias},
        {"record WaveFile now", kMciErrUnknownCommand},
        {"stop WaveFile wait", kMciErrUnknownCommand},
        {"set WaveFile", kMciErrUnknownCommand},
        {"set WaveFile volume 5", kMciErrUnknownCommand},
        {"set WaveFile channels 1 channels 2", kMciErrUnknownCommand},
        {"set WaveFile bitspersample 24", kMciErrBadValue},
        {"set WaveFile bitspersample 0", kMciErrBadValue},
        {"set WaveFile bitspersample", kMciErrBadValue},
        {"set WaveFile channels 3", kMciErrBadValue},
        {"set WaveFile channels 0", kMciErrBadValue},
        {"set WaveFile samplespersec 11025Hz", kMciErrBadValue},
        {"set WaveFile samplespersec 0", kMciErrBadValue},
        {"set WaveFile samplespersec -8000", kMciErrBadValue},
        {"set WaveFile samplespersec +8000", kMciErrBadValue},
        {"set WaveFile samplespersec 8000.0", kMciErrBadValue},
        {"set WaveFile samplespersec 99999999999999999999999", kMciErrBadValue},
        {"set WaveFile samplespersec \xef\xbc\x98\xef\xbc\x90\xef\xbc\x90\xef\xbc\x90", kMciErrBadValue},
        {"set WaveFile bitspersample 16 channels 2 samplespersec ", kMciErrBadValue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // Only the error field is checked here; the name of the expected code is printed on
        // failure.
        EXPECT_EQ(ParseMciCommand(c.text).error, c.error) << MciErrorName(c.error);
    }
}

// Verbs and keywords match without case, runs of blanks count as one, and blanks at either end are
// ignored. Open takes its type and alias in either order, and the alias keeps its own case.
TEST(MciParse, VerbsAndKeywordsIgnoreCaseAndBlankRuns)
{
    const char* opens[] = {
        "open new type waveaudio alias WaveFile",
        "OPEN NEW TYPE WAVEAUDIO ALIAS WaveFile",
        "  open   new type  WaveAudio alias    WaveFile  ",
        "open new alias WaveFile type waveaudio",
    };
    for (const char* text : opens) {
        SCOPED_TRACE(text);
        const auto parsed = ParseMciCommand(text);
        ASSERT_EQ(parsed.error, 0u);
        EXPECT_EQ(parsed.command.verb, Verb::Open);
        EXPECT_EQ(parsed.command.alias, "WaveFile");
    }
    const struct {
        const char* text;
        Verb verb;
    } others[] = {
        {"record WaveFile", Verb::Record}, {"Record  WaveFile", Verb::Record},
        {"stop WaveFile", Verb::Stop},     {"stop  WaveFile", Verb::Stop},
        {"CLOSE WaveFile", Verb::Close},   {"close WaveFile ", Verb::Close},
    };
    // Record, stop and close follow the same rules, and a blank after the alias is ignored.
    for (const auto& c : others) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseMciCommand(c.text);
        ASSERT_EQ(parsed.error, 0u);
        EXPECT_EQ(parsed.command.verb, c.verb);
        EXPECT_EQ(parsed.command.alias, "WaveFile");
    }
}

// Set takes any subset of its three keywords in any order, and a keyword not named stays nullopt.
// "022050" reads as decimal 22050. A rate of 1 passes the parser, because whether the input can
// capture it is checked only when the set runs.
TEST(MciParse, SetTakesItsKeywordsInAnyOrderAndAnySubset)
{
    const struct {
        const char* text;
        std::optional<int> bits, channels;
        std::optional<std::uint32_t> rate;
    } cases[] = {
        {"set WaveFile bitspersample 16 channels 2 samplespersec 44100", 16, 2, 44100},
        {"set WaveFile samplespersec 8000 bitspersample 8 channels 1", 8, 1, 8000},
        {"set  TestFile  CHANNELS  2  SamplesPerSec  022050", std::nullopt, 2, 22050},
        {"set WaveFile bitspersample 8", 8, std::nullopt, std::nullopt},
        {"set WaveFile samplespersec 1", std::nullopt, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseMciCommand(c.text);
        ASSERT_EQ(parsed.error, 0u) << MciErrorName(parsed.error);
        EXPECT_EQ(parsed.command.verb, Verb::Set);
        EXPECT_EQ(parsed.command.format.bitsPerSample, c.bits);
        EXPECT_EQ(parsed.command.format.channels, c.channels);
        EXPECT_EQ(parsed.command.format.samplesPerSecond, c.rate);
    }
}

// The path is everything after the alias and the blanks that follow it, kept byte for byte: inner
// double blanks, a trailing blank, quotes and non-ASCII bytes. No drive mapping happens here, and
// a missing path parses as empty without an error.
TEST(MciParse, SavePathIsTheRestOfTheCommandAsItStands)
{
    const struct {
        const char* text;
        const char* path;
    } cases[] = {
        {"save WaveFile C:\\rec\\01_0315_2305_07.wav", "C:\\rec\\01_0315_2305_07.wav"},
        {"save  WaveFile D:\\rec\\x.wav", "D:\\rec\\x.wav"},
        {"save WaveFile    /tmp/my take  here.wav", "/tmp/my take  here.wav"},
        {"save WaveFile \\x.wav ", "\\x.wav "},
        {"save WaveFile C:\\\xe9\x8c\xb2\xe9\x9f\xb3\\a.wav", "C:\\\xe9\x8c\xb2\xe9\x9f\xb3\\a.wav"},
        {"save WaveFile", ""},
        {"SAVE WaveFile \"quoted\"", "\"quoted\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseMciCommand(c.text);
        ASSERT_EQ(parsed.error, 0u);
        EXPECT_EQ(parsed.command.verb, Verb::Save);
        EXPECT_EQ(parsed.command.alias, "WaveFile");
        EXPECT_EQ(parsed.command.path, c.path);
    }
}

// The byte (i*37) & 0xFF runs through all 256 values in the first 256 steps, since 37 is odd. Each
// growing prefix is parsed, and so is its back half from offset i/2. Results are ignored; the test
// passes if every call returns.
TEST(MciParse, SurvivesArbitraryBytes)
{
    std::string text;
    for (int i = 0; i < 512; ++i) {
        text.push_back(static_cast<char>((i * 37) & 0xFF));
        ParseMciCommand(text);
        ParseMciCommand(std::string_view(text).substr(i / 2));
    }
    SUCCEED();
}

} // namespace
