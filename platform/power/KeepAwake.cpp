#include "platform/power/KeepAwake.h"

#include "Hold.h"
#include "PowerTesting.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

namespace nivora {

namespace {

// Every D-Bus step runs on this thread, so that no bus, however slow or
// hung, can hold the dialog's thread: the dialog only posts to it.
struct Worker {
    QThread thread;
    QObject home;  // parent of every hold and late portal answer, on `thread`
};

Worker* g_worker = nullptr;                     // made at the first hold, kept for the process
std::shared_ptr<std::atomic<bool>> g_wanted;    // the dialog's thread only
std::atomic<int> g_holds = 0;
std::atomic<int> g_lateAnswers = 0;
std::atomic<bool> g_failureReported = false;

// On the worker's thread.
void DropAll()
{
    QObject& home = g_worker->home;
    qDeleteAll(home.findChildren<power::Hold*>(Qt::FindDirectChildrenOnly));
    qDeleteAll(home.findChildren<power::LateAnswer*>(Qt::FindDirectChildrenOnly));
}

// At the end of the application: the connections close, which every service
// takes as a release. A worker stuck on a hung bus is left to the exit.
void StopWorker()
{
    if (!g_worker)
        return;
    QMetaObject::invokeMethod(&g_worker->home, DropAll, Qt::QueuedConnection);
    g_worker->thread.quit();
    if (g_worker->thread.wait(2000)) {
        delete g_worker;
        g_worker = nullptr;
    }
}

QObject* Home()
{
    if (!g_worker) {
        g_worker = new Worker;
        g_worker->thread.setObjectName(QStringLiteral("keep-awake"));
        g_worker->home.moveToThread(&g_worker->thread);
        g_worker->thread.start();
        qAddPostRoutine(StopWorker);
    }
    return &g_worker->home;
}

} // namespace

void KeepAwake(const char* who, const char* why)
{
    LetSleep();
    g_wanted = std::make_shared<std::atomic<bool>>(true);
    power::Request request{QString::fromUtf8(who), QString::fromUtf8(why), g_wanted};
    ++g_holds;
    QObject* home = Home();
    QMetaObject::invokeMethod(
        home,
        [request, home] {
            auto* hold = new power::Hold(request);
            hold->setParent(home);
            hold->Start();
        },
        Qt::QueuedConnection);
}

void LetSleep()
{
    if (!g_wanted)
        return;
    const std::shared_ptr<std::atomic<bool>> wanted = std::move(g_wanted);
    g_wanted = nullptr;
    // Seen at once by a chain of questions under way on the other thread.
    wanted->store(false);
    QObject* home = Home();
    QMetaObject::invokeMethod(
        home,
        [wanted, home] {
            for (power::Hold* hold : home->findChildren<power::Hold*>(Qt::FindDirectChildrenOnly))
                if (hold->Asked().wanted == wanted && !hold->Finished())
                    hold->Release();
        },
        Qt::QueuedConnection);
}

namespace power {

QObject* WorkerHome()
{
    return Home();
}

void SayOnce(std::atomic<bool>& said, const QString& line)
{
    if (said.exchange(true))
        return;
    const QString name = QCoreApplication::applicationName();
    std::fprintf(stderr, "%s: %s\n", (name.isEmpty() ? QStringLiteral("nivora") : name).toLocal8Bit().constData(),
                 line.toLocal8Bit().constData());
    std::fflush(stderr);
}

void ReportFailureOnce(const QString& text)
{
    SayOnce(g_failureReported, QStringLiteral("the desktop may suspend while the clock runs (%1)").arg(text));
}

void HoldFinished()
{
    --g_holds;
}

void LateAnswerBegun()
{
    ++g_lateAnswers;
}

void LateAnswerEnded()
{
    --g_lateAnswers;
}

void ResetKeepAwake()
{
    g_wanted = nullptr;
    if (g_worker)
        QMetaObject::invokeMethod(&g_worker->home, DropAll, Qt::BlockingQueuedConnection);
    g_holds = 0;
    g_lateAnswers = 0;
    g_failureReported = false;
}

std::size_t KeepAwakeRequestsInFlight()
{
    return static_cast<std::size_t>(std::max(0, g_holds.load()));
}

std::size_t KeepAwakeLateAnswers()
{
    return static_cast<std::size_t>(std::max(0, g_lateAnswers.load()));
}

const char* KeepAwakeApplicationId()
{
    return NIVORA_APP_ID;
}

} // namespace power

} // namespace nivora
