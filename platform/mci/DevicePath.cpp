#include "DevicePath.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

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
    if (!rest.empty() && rest[0] != '/')
        result += '/';
    result += rest;
    return result;
}

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

} // namespace nivora::mci
