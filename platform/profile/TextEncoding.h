#pragma once
// Byte-level text helpers for settings values. Our texts are UTF-8; files
// brought from the original platform hold code page 932 instead.
#include <cstddef>
#include <string>
#include <string_view>

namespace nivora::profile {

// True when `text` is well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Decodes code page 932 bytes into UTF-8. A byte sequence that is not code
// page 932 becomes U+FFFD, so the result is always valid UTF-8. A double-byte
// character cut off by the end of `text` also becomes U+FFFD.
std::string DecodeCp932(std::string_view text);

// The longest prefix of `text` with at most `maxBytes` bytes that does not end
// inside a UTF-8 character. For text that is not UTF-8 it backs up at most
// three bytes, like it would over one character.
std::string_view CutUtf8(std::string_view text, std::size_t maxBytes);

// Text of a stored value as we hand it out: unchanged when it is UTF-8,
// otherwise read as code page 932. Only the first `maxBytes` bytes of the
// result are ever wanted, so a long code page 932 value is decoded only as
// far as needed (each of its bytes gives at least one byte of UTF-8).
std::string StoredValueAsUtf8(std::string_view raw, std::size_t maxBytes);

} // namespace nivora::profile
