#pragma once
// The integer field of data exchange, save direction: how a dialog box's
// text becomes an int. Pure; no Qt, no framework state.
//
// Only the first 31 bytes of `text` count. Leading blanks and tabs are
// skipped; then a signed decimal number is read (any white space, an
// optional sign, ASCII digits; beyond the 32-bit range it clamps to
// 2147483647 or -2147483648); trailing blanks and tabs are skipped and
// nothing else may follow. A value of 0 counts only when the first character
// after the leading blanks is the digit 0.
#include <optional>
#include <string_view>

namespace nivora {

// The value, or nothing when the field fails.
std::optional<int> ParseIntegerField(std::string_view text);

// How many bytes of a box's text the integer field reads.
constexpr int kIntegerFieldWindow = 31;

} // namespace nivora
