#include "TextEncoding.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace nivora::profile {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 character at the start of `s`, 0 if none.
std::size_t Utf8CharLength(std::string_view s)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (s.size() < length || at(1) < low || at(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!IsContinuation(at(i)))
            return 0;
    return length;
}

// Without a converter (a system without gconv modules) only ASCII survives.
std::string AsciiOnly(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x80)
            out += c;
        else
            out += kReplacement;
    }
    return out;
}

} // namespace

bool IsValidUtf8(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t n = Utf8CharLength(text);
        if (n == 0)
            return false;
        text.remove_prefix(n);
    }
    return true;
}

std::string DecodeCp932(std::string_view text)
{
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return AsciiOnly(text);
    std::string out;
    char buffer[1024];
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    while (inLeft > 0) {
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(buffer, dst);
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        out += kReplacement;
        if (errno == EILSEQ) {
            ++in;
            --inLeft;
        } else {  // EINVAL: a character cut off by the end of the text
            inLeft = 0;
        }
    }
    iconv_close(cd);
    return out;
}

std::string_view CutUtf8(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t cut = maxBytes;
    for (int backed = 0; backed < 3 && cut > 0; ++backed) {
        if (!IsContinuation(static_cast<unsigned char>(text[cut])))
            break;
        --cut;
    }
    if (IsContinuation(static_cast<unsigned char>(text[cut])))
        cut = maxBytes;  // not UTF-8 here: nothing to keep whole
    return text.substr(0, cut);
}

std::string StoredValueAsUtf8(std::string_view raw, std::size_t maxBytes)
{
    if (IsValidUtf8(raw))
        return std::string(raw);
    // Every decoded byte pair or byte gives at least as many UTF-8 bytes, so
    // maxBytes + 2 bytes of input decode to more than maxBytes bytes of whole
    // characters even when the slice ends inside a double-byte character.
    const std::size_t take = std::min(raw.size(), std::min(raw.size(), maxBytes) + 2);
    return DecodeCp932(raw.substr(0, take));
}

} // namespace nivora::profile
