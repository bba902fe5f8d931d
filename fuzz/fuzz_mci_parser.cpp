// The device's command parser under arbitrary command strings. Only the pure
// parse function is driven: no device, no audio, no files.
//
// Checked, besides never crashing:
// - a parse is deterministic;
// - a parsed command agrees with the text: its verb is the first word (any
//   case), its alias a non-empty word without blanks, and for save the path
//   is the rest of the text after the alias and the blanks that follow it;
// - a parsed format is within what a take can hold and names something;
// - the command rebuilt in canonical spelling parses to the same command.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/mci/MciParse.h"

using nivora::mci::FormatRequest;
using nivora::mci::MciCommand;
using nivora::mci::ParseMciCommand;
using nivora::mci::ParsedCommand;
using nivora::mci::Verb;

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_mci_parser: %s\n", what);
        std::abort();
    }
}

// Splits off the first blank-separated word; `rest` keeps what follows it.
std::string_view TakeWord(std::string_view& rest)
{
    const std::size_t start = std::min(rest.size(), rest.find_first_not_of(' '));
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.size(), rest.find(' '));
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    return word;
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

const char* VerbName(Verb verb)
{
    switch (verb) {
    case Verb::Open: return "open";
    case Verb::Set: return "set";
    case Verb::Record: return "record";
    case Verb::Stop: return "stop";
    case Verb::Save: return "save";
    case Verb::Close: return "close";
    }
    return "?";
}

bool SameFormat(const FormatRequest& a, const FormatRequest& b)
{
    return a.bitsPerSample == b.bitsPerSample && a.channels == b.channels &&
           a.samplesPerSecond == b.samplesPerSecond;
}

bool SameCommand(const MciCommand& a, const MciCommand& b)
{
    return a.verb == b.verb && a.alias == b.alias && a.path == b.path && SameFormat(a.format, b.format);
}

std::string Canonical(const MciCommand& c)
{
    if (c.verb == Verb::Open)
        return "open new type waveaudio alias " + c.alias;
    std::string text = std::string(VerbName(c.verb)) + " " + c.alias;
    if (c.verb == Verb::Save)
        text += " " + c.path;
    if (c.format.bitsPerSample)
        text += " bitspersample " + std::to_string(*c.format.bitsPerSample);
    if (c.format.channels)
        text += " channels " + std::to_string(*c.format.channels);
    if (c.format.samplesPerSecond)
        text += " samplespersec " + std::to_string(*c.format.samplesPerSecond);
    return text;
}

void CheckFormat(const MciCommand& c)
{
    const FormatRequest& f = c.format;
    if (c.verb != Verb::Set) {
        Check(!f.bitsPerSample && !f.channels && !f.samplesPerSecond, "format outside set");
        return;
    }
    Check(f.bitsPerSample || f.channels || f.samplesPerSecond, "set without any value");
    Check(!f.bitsPerSample || *f.bitsPerSample == 8 || *f.bitsPerSample == 16, "bits out of range");
    Check(!f.channels || *f.channels == 1 || *f.channels == 2, "channels out of range");
    Check(!f.samplesPerSecond || *f.samplesPerSecond > 0, "rate not positive");
}

void CheckAgreesWithText(std::string_view text, const MciCommand& c)
{
    std::string_view rest = text;
    Check(Lower(TakeWord(rest)) == VerbName(c.verb), "verb is not the first word");
    Check(!c.alias.empty() && c.alias.find(' ') == std::string::npos, "alias is not one word");
    if (c.verb == Verb::Open)
        return;
    Check(TakeWord(rest) == c.alias, "alias is not the second word");
    if (c.verb == Verb::Save) {
        rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(' ')));
        Check(c.path == rest, "save path is not the rest of the command");
    } else {
        Check(c.path.empty(), "path outside save");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    const ParsedCommand parsed = ParseMciCommand(text);
    const ParsedCommand again = ParseMciCommand(text);
    Check(parsed.error == again.error, "parse not deterministic");
    if (parsed.error != 0)
        return 0;
    const MciCommand& c = parsed.command;
    Check(SameCommand(c, again.command), "parse not deterministic");
    CheckAgreesWithText(text, c);
    CheckFormat(c);
    const ParsedCommand rebuilt = ParseMciCommand(Canonical(c));
    Check(rebuilt.error == 0 && SameCommand(rebuilt.command, c), "canonical form parses differently");
    return 0;
}
