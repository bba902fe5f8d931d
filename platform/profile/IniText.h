#pragma once
// The syntax of a settings file, on its text in memory: finding a key and
// producing the text with one key changed. Pure functions, no I/O.
//
// The text is a sequence of lines, each ended by LF (one CR before the LF is
// part of the ending, not of the line). A line whose first non-blank byte is
// "[" starts a section; its name runs to the first "]" (or the line's end).
// Any other line with an "=" is a key: the name before the first "=", the
// value after it, to the end of the line. Other lines are kept and ignored.
// Names are matched with blanks (space, tab) around them trimmed and ASCII
// letters compared without regard to case; values are taken byte for byte.
// Only the first section of a name counts, and in it the first key of a name.
#include <cstddef>
#include <string>
#include <string_view>

namespace nivora::profile {

std::string_view TrimBlanks(std::string_view text);

// Where a key stands, or would go, in the text. Offsets are into that text.
struct IniLocation {
    bool sectionFound = false;
    bool keyFound = false;
    std::size_t valueBegin = 0;  // the value when keyFound
    std::size_t valueEnd = 0;
    std::size_t insertAt = 0;    // a new key of the found section goes here
};

IniLocation LocateKey(std::string_view text, std::string_view section, std::string_view key);

// True when a section or key name can be written so that it reads back as
// itself: no "]", "=", CR or LF, and for a key no "[" in front.
bool IsStorableSectionName(std::string_view name);
bool IsStorableKeyName(std::string_view name);
// True when a value can be written so that it reads back as itself: valid
// UTF-8 (anything else would read as code page 932) without CR or LF.
bool IsStorableValue(std::string_view value);

// `text` with the key set to `value`: an existing key keeps its line and gets
// the new value; a new key becomes the last line of its section; a new section
// is added at the end. New lines end in CR LF. The names must be storable and
// already trimmed; the value must be storable.
std::string WithValue(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value);

// An integer value: optional blanks, an optional sign, then decimal digits up
// to the first other byte. No digits gives 0. A number beyond the signed
// 32-bit range is clamped to INT_MAX or INT_MIN.
int ParseIntPrefix(std::string_view value);

} // namespace nivora::profile
