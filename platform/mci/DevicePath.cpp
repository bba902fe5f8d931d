/*
 * Maps a device path to a local one: backslashes become slashes, a C: drive becomes home, and any
 * other drive or an empty home maps to nothing.
 */
#include "DevicePath.h"

namespace nivora::mci {

namespace {

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

std::optional<std::string> MapDevicePath(std::string_view path, std::string_view home)
{
    std::string mapped(path);
    for (char& c : mapped) {
        if (c == '\\')
            c = '/';
    }
    if (mapped.size() < 2 || !IsAsciiLetter(mapped[0]) || mapped[1] != ':')
        return mapped;
    if (mapped[0] != 'C' && mapped[0] != 'c')
        return std::nullopt;
    if (home.empty())
        return std::nullopt;
    std::string rest = mapped.substr(2);
    std::string result(home);
    // Adds a slash only when needed: "C:rec" with home "/h" gives "/h/rec", and "C:" alone gives
    // "/h".
    if (!rest.empty() && rest[0] != '/')
        result += '/';
    result += rest;
    return result;
}

} // namespace nivora::mci
