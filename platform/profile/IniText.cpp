/*
 * Implements the settings-file syntax on text held in memory. LineAt cuts the text into lines at
 * LF, and Parse sorts each line into blank, header, key or other. LocateKey walks those lines once
 * to find the wanted section and key, or the offset where a new key would go. WithValue splices
 * the new value, key line or section in at that offset and copies every other byte unchanged. The
 * name and value checks and ParseIntPrefix stand apart from the scan.
 */
#include "IniText.h"

#include <climits>
#include <cstring>

#include "TextEncoding.h"

namespace nivora::profile {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;   // end of the content, before CR LF
    std::size_t next = 0;  // start of the following line
};

Line LineAt(std::string_view text, std::size_t begin)
{
    // With no LF the line runs to the text's end and next equals text.size(), which ends
    // LocateKey's loop.
    Line line{begin, text.size(), text.size()};
    const void* lf = std::memchr(text.data() + begin, '\n', text.size() - begin);
    if (lf) {
        line.end = static_cast<const char*>(lf) - text.data();
        line.next = line.end + 1;
    }
    // Only a CR right before the break is dropped: for "a=1\r\n" at 0, the LF is at 4, so end
    // becomes 3 and next 5.
    if (line.end > begin && text[line.end - 1] == '\r')
        --line.end;
    return line;
}

enum class LineKind { Blank, Header, Key, Other };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string_view name;      // section or key name, trimmed
    std::size_t valueBegin = 0; // offset in the text, for a key
};

ParsedLine Parse(std::string_view text, const Line& line)
{
    const std::string_view content = text.substr(line.begin, line.end - line.begin);
    const std::string_view body = TrimBlanks(content);
    if (body.empty())
        return {LineKind::Blank, {}, 0};
    // With no "]", find gives npos and the name runs to the line's end, so "[ abc" names "abc".
    if (body.front() == '[') {
        const std::string_view inner = body.substr(1);
        return {LineKind::Header, TrimBlanks(inner.substr(0, inner.find(']'))), 0};
    }
    // The "=" is sought in the untrimmed content, so valueBegin is an offset into the whole text
    // and the value keeps its leading blanks.
    const std::size_t eq = content.find('=');
    if (eq == std::string_view::npos)
        return {LineKind::Other, {}, 0};
    return {LineKind::Key, TrimBlanks(content.substr(0, eq)), line.begin + eq + 1};
}

} // namespace

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

IniLocation LocateKey(std::string_view text, std::string_view section, std::string_view key)
{
    section = TrimBlanks(section);
    key = TrimBlanks(key);
    IniLocation where;
    for (std::size_t pos = 0; pos < text.size();) {
        const Line line = LineAt(text, pos);
        pos = line.next;
        const ParsedLine parsed = Parse(text, line);
        if (parsed.kind == LineKind::Header) {
            // Only the first section of the name counts; any later header ends it, even one of the
            // same name.
            if (where.sectionFound)
                break;  // the section ended
            // insertAt starts just after the header, where a key of an empty section goes.
            if (EqualNoCase(parsed.name, section)) {
                where.sectionFound = true;
                where.insertAt = line.next;
            }
            continue;
        }
        if (!where.sectionFound || parsed.kind == LineKind::Blank)
            continue;
        where.insertAt = line.next;
        if (parsed.kind == LineKind::Key && EqualNoCase(parsed.name, key)) {
            where.keyFound = true;
            where.valueBegin = parsed.valueBegin;
            where.valueEnd = line.end;
            break;
        }
    }
    return where;
}

bool IsStorableSectionName(std::string_view name)
{
    return name.find_first_of("]=\r\n") == std::string_view::npos;
}

bool IsStorableKeyName(std::string_view name)
{
    const std::string_view trimmed = TrimBlanks(name);
    // The "[" test uses the trimmed name because Parse trims before it looks for a header.
    return IsStorableSectionName(name) && (trimmed.empty() || trimmed.front() != '[');
}

bool IsStorableValue(std::string_view value)
{
    return value.find_first_of("\r\n") == std::string_view::npos && IsValidUtf8(value);
}

namespace {

// The line ending that the text's last line lacks, if it lacks one.
std::string_view MissingBreak(std::string_view text)
{
    if (text.empty() || text.back() == '\n')
        return {};
    // A text ending in a lone CR needs only the LF to complete its CR LF.
    return text.back() == '\r' ? "\n" : "\r\n";
}

std::string KeyLine(std::string_view key, std::string_view value)
{
    std::string line;
    line.reserve(key.size() + value.size() + 3);
    line.append(key).append("=").append(value).append("\r\n");
    return line;
}

} // namespace

std::string WithValue(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value)
{
    const IniLocation where = LocateKey(text, section, key);
    std::string out;
    out.reserve(text.size() + section.size() + key.size() + value.size() + 8);
    if (where.keyFound) {
        // Only the bytes between valueBegin and valueEnd change; the key's spelling and its line
        // ending stay as they were.
        out.append(text.substr(0, where.valueBegin)).append(value).append(text.substr(where.valueEnd));
    } else if (where.sectionFound) {
        const std::string_view before = text.substr(0, where.insertAt);
        out.append(before).append(MissingBreak(before)).append(KeyLine(key, value));
        out.append(text.substr(where.insertAt));
    } else {
        // No such section: it is appended after the text's last line, completed with a break.
        out.append(text).append(MissingBreak(text));
        out.append("[").append(section).append("]\r\n").append(KeyLine(key, value));
    }
    return out;
}

int ParseIntPrefix(std::string_view value)
{
    std::size_t i = 0;
    while (i < value.size() && IsBlank(value[i]))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-'))
        negative = value[i++] == '-';
    // Accumulate up to just beyond the 32-bit range, then clamp.
    long long magnitude = 0;
    // limit is 2147483648; once magnitude passes it, further digits are skipped, so a long number
    // cannot overflow long long.
    const long long limit = static_cast<long long>(INT_MAX) + 1;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        if (magnitude <= limit)
            magnitude = magnitude * 10 + (value[i] - '0');
    if (negative)
        return magnitude >= limit ? INT_MIN : static_cast<int>(-magnitude);
    return magnitude >= INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

} // namespace nivora::profile
