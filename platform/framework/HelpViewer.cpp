/*
 * Opens a help file with the desktop's default handler, after reporting each request to an
 * observer that tests can set.
 */
#include "platform/framework/HelpViewer.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <utility>

namespace nivora {
namespace {

std::function<void(const HelpRequest&)>& Observer()
{
    static std::function<void(const HelpRequest&)> observer;
    return observer;
}

} // namespace

void SetHelpObserverForTesting(std::function<void(const HelpRequest&)> observer)
{
    Observer() = std::move(observer);
}

} // namespace nivora

BOOL WinHelpA(HWND, LPCSTR helpFile, UINT command, ULONG_PTR data)
{
    // The observer sees every call, even one with a null or empty file name, before any check is
    // made.
    if (const auto& observer = nivora::Observer())
        observer(nivora::HelpRequest{ helpFile ? helpFile : "", command, data });
    if (!helpFile || !*helpFile)
        return FALSE;
    const QFileInfo file(QString::fromUtf8(helpFile));
    if (!file.isFile() || !file.isReadable())
        return FALSE;
    // The result is whether the desktop accepted the absolute file URL; command and data do not
    // affect it.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}
