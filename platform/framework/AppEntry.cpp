// The program entry: what the framework does before and after the
// application's InitInstance.
#include "Internal.h"
#include "StartupOutput.h"
#include "SessionEnd.h"
#include "platform/framework/WinApp.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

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
        return nivora::ExecutablePathFromLink(self.string());
    return argv0 ? argv0 : "nivora";
}

// While the QApplication is made, Qt's messages are held back. When it cannot
// reach the display that DISPLAY or WAYLAND_DISPLAY names (a session that has
// ended, a remote shell without forwarding) it would print several lines and
// abort with a core dump; the person gets one line and a clean exit instead.
// Otherwise the held messages go out as usual once the application exists.
struct StartupMessages {
    const char* program = "nivora";
    QtMessageHandler previous = nullptr;
    std::vector<std::pair<QtMsgType, QString>> held;
};

StartupMessages& Startup()
{
    static StartupMessages startup;
    return startup;
}

const char* EnvironmentValue(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value ? value : "(not set)";
}

void HoldStartupMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtFatalMsg) {
        Startup().held.emplace_back(type, message);
        return;
    }
    nivora::DropHeldErrorOutput();
    std::fprintf(stderr, "%s: cannot open the display to show the window on (DISPLAY=%s, WAYLAND_DISPLAY=%s)\n",
                 Startup().program, EnvironmentValue("DISPLAY"), EnvironmentValue("WAYLAND_DISPLAY"));
    std::fflush(stderr);
    std::_Exit(1);
}

void BeginHoldingStartupMessages(const char* program)
{
    Startup().program = program;
    Startup().previous = qInstallMessageHandler(HoldStartupMessage);
    // Libraries below Qt (Wayland's client library) write to the stream
    // directly.
    nivora::HoldErrorOutput();
}

void ReleaseStartupMessages()
{
    nivora::ReleaseHeldErrorOutput();
    qInstallMessageHandler(Startup().previous);
    for (const auto& [type, message] : Startup().held) {
        switch (type) {
        case QtDebugMsg: qDebug("%s", qUtf8Printable(message)); break;
        case QtInfoMsg: qInfo("%s", qUtf8Printable(message)); break;
        case QtWarningMsg: qWarning("%s", qUtf8Printable(message)); break;
        default: qCritical("%s", qUtf8Printable(message)); break;
        }
    }
    Startup().held.clear();
}

} // namespace

int AfxWinMain(int argc, char** argv)
{
    const char* program = argc > 0 && argv[0] ? argv[0] : "nivora";
    if (!HasWindowSystem()) {
        std::fprintf(stderr, "%s: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n",
                     program);
        return 1;
    }
    // QApplication keeps a reference to the count for its whole life.
    static int count = argc;
    BeginHoldingStartupMessages(program);
    QApplication application(count, argv);
    ReleaseStartupMessages();
    // The process lives as long as the main dialog's run, not as long as the
    // last window: a message box closing last must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Lets the desktop match the window to the installed menu entry and icon,
    // both named by the application id.
    QGuiApplication::setDesktopFileName(QStringLiteral(NIVORA_APP_ID));
    nivora::EnsureDialogSupport();
    // A logout, a shutdown or a lost display must not lose a take.
    nivora::WatchSessionEnd();
    // The original also set the process's error mode here, so that a drive
    // without a medium fails the call instead of asking the user; file
    // operations here fail with an error code anyway.
    CWinApp* app = AfxGetApp();
    if (!app)
        return -1;
    app->SetAppNames(nivora::DeriveAppNames(ExecutablePath(argc > 0 ? argv[0] : nullptr)));
    if (!app->InitInstance())
        return app->ExitInstance();
    return app->Run();
}
