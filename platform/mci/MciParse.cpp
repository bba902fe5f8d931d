/*
 * Parses one command string into a verb, an alias and the fields that verb takes, or into an error
 * code when the text does not fit. Words splits the text on spaces. ParseMciCommand reads the
 * verb, and open, set and save each parse their own way. The other verbs accept nothing after the
 * alias. Keywords match without regard to ASCII case, while the alias and path keep their text as
 * written.
 */
#include "MciParse.h"

#include "platform/mci/Mci.h"


namespace nivora::mci {

namespace {

// No input records faster than this; anything above is refused while parsing
// (it also keeps every size computed from the rate far from overflowing).
constexpr std::uint64_t kMaxSamplesPerSecond = 1'000'000;

struct Word {
    std::string_view text;
    std::size_t end; // offset just past the word
};

// A cursor over the text in which only the space character separates words, so a tab stays inside
// a word.
class Words {
public:
    explicit Words(std::string_view text) : text_(text) {}

    // The next word, or nothing at the end of the text.
    std::optional<Word> Next()
    {
        SkipBlanks();
        if (pos_ == text_.size())
            return std::nullopt;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != ' ')
            ++pos_;
        return Word{text_.substr(start, pos_ - start), pos_};
    }

    // Everything after the blanks that follow the current position.
    std::string_view Rest()
    {
        SkipBlanks();
        return text_.substr(pos_);
    }

private:
    void SkipBlanks()
    {
        while (pos_ < text_.size() && text_[pos_] == ' ')
            ++pos_;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Lowers only the word, so keyword must already be lowercase: "OPEN" matches "open".
bool Is(std::string_view word, std::string_view keyword)
{
    if (word.size() != keyword.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (LowerAscii(word[i]) != keyword[i])
            return false;
    }
    return true;
}

std::optional<Verb> VerbOf(std::string_view word)
{
    static constexpr struct {
        std::string_view name;
        Verb verb;
    } kVerbs[] = {{"open", Verb::Open},     {"set", Verb::Set},   {"record", Verb::Record},
                  {"stop", Verb::Stop},     {"save", Verb::Save}, {"close", Verb::Close}};
    for (const auto& v : kVerbs) {
        if (Is(word, v.name))
            return v.verb;
    }
    return std::nullopt;
}

// A positive whole number in plain decimal digits, at most `max`.
std::optional<std::uint64_t> PlainNumber(std::string_view text, std::uint64_t max)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so value stays below ten times max plus ten and cannot
        // overflow; "0017" with max 16 fails at its last digit.
        if (value > max)
            return std::nullopt;
    }
    if (value == 0)
        return std::nullopt;
    return value;
}

ParsedCommand Fail(MCIERROR error)
{
    return ParsedCommand{error, {}};
}

// Accepts only "open new" followed by the pairs type and alias, in either order and each at most
// once.
ParsedCommand ParseOpen(Words& words)
{
    const auto device = words.Next();
    if (!device || !Is(device->text, "new"))
        return Fail(kMciErrUnknownCommand);
    std::optional<std::string_view> type;
    std::optional<std::string_view> alias;
    while (const auto keyword = words.Next()) {
        std::optional<std::string_view>* slot = nullptr;
        if (Is(keyword->text, "type"))
            slot = &type;
        else if (Is(keyword->text, "alias"))
            slot = &alias;
        // An unknown keyword fails the command, and so does a repeated one, such as "alias a alias
        // b".
        if (!slot || slot->has_value())
            return Fail(kMciErrUnknownCommand);
        const auto value = words.Next();
        if (!value)
            return Fail(slot == &alias ? kMciErrUnknownAlias : kMciErrBadValue);
        *slot = value->text;
    }
    // The type is checked before the alias, so "open new alias x" reports an unknown command and
    // "open new type cd" a bad value.
    if (!type)
        return Fail(kMciErrUnknownCommand);
    if (!Is(*type, "waveaudio"))
        return Fail(kMciErrBadValue);
    if (!alias)
        return Fail(kMciErrUnknownAlias);
    ParsedCommand parsed;
    parsed.command.verb = Verb::Open;
    parsed.command.alias = std::string(*alias);
    return parsed;
}

// One keyword of set and its value, into request. 0 or an error code.
MCIERROR ParseFormatValue(std::string_view keyword, std::optional<Word> value, FormatRequest& request)
{
    // A missing value and a non-number both give nothing, and each is then reported as a bad
    // value.
    const auto number = [&](std::uint64_t max) {
        return value ? PlainNumber(value->text, max) : std::nullopt;
    };
    if (Is(keyword, "bitspersample")) {
        // The same keyword twice in one set fails as an unknown command.
        if (request.bitsPerSample)
            return kMciErrUnknownCommand;
        // Capped at 16 while parsing, and then only 8 or 16 pass, so 12 is a bad value.
        const auto bits = number(16);
        if (!bits || (*bits != 8 && *bits != 16))
            return kMciErrBadValue;
        request.bitsPerSample = static_cast<int>(*bits);
        return 0;
    }
    if (Is(keyword, "channels")) {
        if (request.channels)
            return kMciErrUnknownCommand;
        const auto channels = number(2);
        if (!channels)
            return kMciErrBadValue;
        request.channels = static_cast<int>(*channels);
        return 0;
    }
    if (Is(keyword, "samplespersec")) {
        if (request.samplesPerSecond)
            return kMciErrUnknownCommand;
        const auto rate = number(kMaxSamplesPerSecond);
        if (!rate)
            return kMciErrBadValue;
        request.samplesPerSecond = static_cast<std::uint32_t>(*rate);
        return 0;
    }
    return kMciErrUnknownCommand;
}

// Reads keyword and value pairs until the text ends and needs at least one pair; "set a channels"
// fails with a bad value.
ParsedCommand ParseSet(Words& words, ParsedCommand parsed)
{
    bool any = false;
    while (const auto keyword = words.Next()) {
        const MCIERROR error = ParseFormatValue(keyword->text, words.Next(), parsed.command.format);
        if (error)
            return Fail(error);
        any = true;
    }
    if (!any)
        return Fail(kMciErrUnknownCommand);
    return parsed;
}

} // namespace

// Lowers ASCII letters only, so "Rec" and "REC" share a key and all other bytes stay as they are.
std::string AliasKey(std::string_view alias)
{
    std::string key(alias);
    for (char& c : key)
        c = LowerAscii(c);
    return key;
}

ParsedCommand ParseMciCommand(std::string_view text)
{
    Words words(text);
    const auto verbWord = words.Next();
    if (!verbWord)
        return Fail(kMciErrUnknownCommand);
    const auto verb = VerbOf(verbWord->text);
    if (!verb)
        return Fail(kMciErrUnknownCommand);
    if (*verb == Verb::Open)
        return ParseOpen(words);

    // Every verb but open needs an alias next. Its case is kept here and folded only when AliasKey
    // looks it up.
    const auto alias = words.Next();
    if (!alias)
        return Fail(kMciErrUnknownAlias);
    ParsedCommand parsed;
    parsed.command.verb = *verb;
    parsed.command.alias = std::string(alias->text);
    switch (*verb) {
    case Verb::Set:
        return ParseSet(words, std::move(parsed));
    case Verb::Save:
        // Save takes the whole remainder, spaces included, so a path may hold blanks; it may also
        // be empty.
        parsed.command.path = std::string(words.Rest());
        return parsed;
    default:
        // Record, stop and close accept nothing after the alias, and any further word fails the
        // command.
        if (words.Next())
            return Fail(kMciErrUnknownCommand);
        return parsed;
    }
}

} // namespace nivora::mci
