// The program entry: what the framework does before and after the
// application's InitInstance.
#include "platform/framework/Internal.h"
#include "platform/framework/WinApp.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// Qt aborts the process when it finds no window system to connect to; say
// why in one line and end cleanly instead.
bool HasWindowSystem()
{
    for (const char* variable : { "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY" }) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return true;
    }
    return false;
}

std::string ExecutablePath(const char* argv0)
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        return self.string();
    return argv0 ? argv0 : "nivora";
}

} // namespace

int AfxWinMain(int argc, char** argv)
{
    if (!HasWindowSystem()) {
        std::fprintf(stderr, "%s: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n",
                     argc > 0 && argv[0] ? argv[0] : "nivora");
        return 1;
    }
    // QApplication keeps a reference to the count for its whole life.
    static int count = argc;
    QApplication application(count, argv);
    // The process lives as long as the main dialog's run, not as long as the
    // last window: a message box closing last must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Lets the desktop match the window to the installed menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("nivora"));
    nv::EnsureDialogSupport();
    // The original also set the process's error mode here, so that a drive
    // without a medium fails the call instead of asking the user; file
    // operations here fail with an error code anyway.
    CWinApp* app = AfxGetApp();
    if (!app)
        return -1;
    app->SetAppNames(nv::DeriveAppNames(ExecutablePath(argc > 0 ? argv[0] : nullptr)));
    if (!app->InitInstance())
        return app->ExitInstance();
    return app->Run();
}
