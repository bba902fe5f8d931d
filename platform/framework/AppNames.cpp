#include "platform/framework/WinApp.h"

namespace nivora {

AppNames DeriveAppNames(std::string_view exePath)
{
    const size_t lastSeparator = exePath.find_last_of("\\/:");
    const size_t nameStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
    size_t dot = exePath.rfind('.');
    // Only a dot inside the file name, and not the one a hidden file's name
    // starts with, marks an extension.
    if (dot == std::string_view::npos || dot <= nameStart)
        dot = exePath.size();
    const std::string_view stem = exePath.substr(0, dot);

    AppNames names;
    names.exeName = std::string(stem.substr(nameStart));
    names.appName = names.exeName;
    names.helpFilePath = std::string(stem) + ".HLP";
    names.profileName = names.exeName + ".INI";
    return names;
}

std::string ExecutablePathFromLink(std::string_view linkTarget)
{
    constexpr std::string_view kDeleted = " (deleted)";
    if (linkTarget.size() > kDeleted.size() && linkTarget.ends_with(kDeleted))
        linkTarget.remove_suffix(kDeleted.size());
    return std::string(linkTarget);
}

} // namespace nivora
