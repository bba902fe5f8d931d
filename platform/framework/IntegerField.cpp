#include "platform/framework/IntegerField.h"

#include <climits>
#include <cstdint>

namespace nivora {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a signed decimal number at `pos` the way the C library's strtol
// does with base 10, clamping to the 32-bit range. Without a digit, `pos` is
// left where it was and the value is 0.
int ReadNumber(std::string_view text, size_t& pos)
{
    size_t at = pos;
    while (at < text.size() && IsSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at >= text.size() || !IsDigit(text[at]))
        return 0;
    std::int64_t magnitude = 0;
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX;
    for (; at < text.size() && IsDigit(text[at]); ++at) {
        magnitude = magnitude * 10 + (text[at] - '0');
        if (magnitude > limit)
            magnitude = limit + 1;  // saturate; clamped below
    }
    pos = at;
    if (magnitude > limit)
        return negative ? INT_MIN : INT_MAX;
    return static_cast<int>(negative ? -magnitude : magnitude);
}

} // namespace

std::optional<int> ParseIntegerField(std::string_view text)
{
    text = text.substr(0, static_cast<size_t>(kIntegerFieldWindow));
    // The box's text ends at its first NUL, as a C string would.
    text = text.substr(0, text.find('\0'));
    size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    const char first = pos < text.size() ? text[pos] : '\0';
    const int value = ReadNumber(text, pos);
    if (value == 0 && first != '0')
        return std::nullopt;
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    if (pos != text.size())
        return std::nullopt;
    return value;
}

} // namespace nivora
