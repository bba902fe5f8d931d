#include "SessionEnd.h"

#include "platform/framework/EventGate.h"
#include "LongWorkWait.h"
#include "platform/framework/LeftBehind.h"

#include "platform/framework/WinApp.h"
#include "platform/framework/Wnd.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

constexpr int kSessionSignals[] = { SIGTERM, SIGHUP, SIGINT };

int g_signalPipe[2] = { -1, -1 };
QtMessageHandler g_previousMessageHandler = nullptr;

// Runs at most once: the main window hears of the end of the session.
void EndSession()
{
    static bool ended = false;
    if (ended)
        return;
    ended = true;
    CWinApp* app = AfxGetApp();
    if (CWnd* main = app ? app->m_pMainWnd : nullptr; main && main->GetSafeHwnd())
        main->SendMessage(WM_ENDSESSION, TRUE, 0);
}

void OnSessionSignal(int signal)
{
    const int saved = errno;
    const unsigned char which = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(g_signalPipe[1], &which, 1);
    errno = saved;
}

// A handler waiting for long work is inside a device command that the end
// of the session would need: the gate holds the end until the work is done,
// as a blocking call would have.
void ReadSessionSignal()
{
    unsigned char which = 0;
    if (read(g_signalPipe[0], &which, 1) != 1)
        return;
    nivora::DeliverNonInput(QCoreApplication::instance(), [which] {
        EndSession();
        // Ended the way the sender meant: as killed by that signal.
        std::signal(which, SIG_DFL);
        std::raise(which);
    });
}

// Qt's window-system plugins end the process when their connection breaks,
// saying so just before: X11's on the user-interface thread, Wayland's on the
// thread that reads the compositor's events. That message is the last moment
// the program can still act.
bool SaysTheDisplayIsLost(const QString& message)
{
    return message.startsWith(QLatin1String("The X11 connection broke"))
        || message.startsWith(QLatin1String("The Wayland connection broke"));
}

// How far the user-interface thread has got with a session end asked for
// from another thread.
struct ForeignEnd {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool finished = false;
};

// The user-interface thread may itself be waiting for the thread that
// reports the loss (a read of the dead connection): if the session end has
// not begun within this time it never will, and the plugin is let go on to
// its exit. A take then stays in the cache folder for the next start.
constexpr auto kForeignEndStartLimit = std::chrono::seconds(5);

// Once it has begun, the session end has this long to finish (a save onto a
// disk that hangs would never): then the plugin is let go on to its exit, and
// what was left unfinished is said on stderr. A take then stays in the cache
// folder for the next start.
constexpr auto kForeignEndFinishLimit = std::chrono::seconds(10);

// Another thread reports the loss: the session end runs on the
// user-interface thread, and the reporting thread, which the plugin ends
// the process from once this returns, waits for it to finish.
void EndSessionFromAnotherThread()
{
    static std::mutex once;
    std::lock_guard onlyOne(once); // a second reporter waits, then finds it done
    static auto* state = new ForeignEnd; // outlives every thread that may still post to it
    {
        std::lock_guard lock(state->mutex);
        if (state->finished)
            return;
    }
    // Delivered inside a handler's wait for long work, the session end
    // would need the device that handler is using: the gate runs it once
    // that wait is over. The reporter, told it has started, waits for it
    // meanwhile.
    static void (*endOnThisThread)() = [] {
        {
            std::lock_guard lock(state->mutex);
            state->started = true;
        }
        state->changed.notify_all();
        nivora::DeliverNonInput(QCoreApplication::instance(), [] {
            nivora::RunLongWorkInPlace();
            EndSession();
            {
                std::lock_guard lock(state->mutex);
                state->finished = true;
            }
            state->changed.notify_all();
        });
    };
    QMetaObject::invokeMethod(QCoreApplication::instance(), endOnThisThread, Qt::QueuedConnection);
    std::unique_lock lock(state->mutex);
    if (state->changed.wait_for(lock, kForeignEndStartLimit, [] { return state->started; })
        && state->changed.wait_for(lock, kForeignEndFinishLimit, [] { return state->finished; }))
        return;
    // Given up on: whatever the user-interface thread is still doing (its
    // own session end, begun in place, among others) ends with the process.
    for (const std::string& line : nivora::LeftBehindNow())
        std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void WatchMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_previousMessageHandler)
        g_previousMessageHandler(type, context, message);
    if (type == QtDebugMsg || type == QtInfoMsg || !SaysTheDisplayIsLost(message) || !QCoreApplication::instance())
        return;
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        EndSessionFromAnotherThread();
        return;
    }
    if (nivora::WaitingForLongWork()) {
        // A handler is inside a device command, which cannot take another
        // until it returns, and the process ends before that: the command's
        // work is let finish, so that the file it writes is whole; the take
        // itself stays in the cache for the next start.
        nivora::WaitOutLongWork();
        return;
    }
    nivora::RunLongWorkInPlace();
    EndSession();
}

} // namespace

namespace nivora {

void WatchSessionEnd()
{
    if (g_signalPipe[0] >= 0)
        return;
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, ReadSessionSignal);
        struct sigaction action = {};
        action.sa_handler = OnSessionSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : kSessionSignals)
            sigaction(signal, &action, nullptr);
    }
    g_previousMessageHandler = qInstallMessageHandler(WatchMessages);
}

} // namespace nivora
