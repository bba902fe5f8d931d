#include "platform/power/LidLock.h"

#include "Hold.h"
#include "PowerTesting.h"

#include <QString>

#include <atomic>
#include <unistd.h>
#include <utility>

namespace nivora {

namespace {

// The keep-awake thread's alone.
int g_lock = -1;
// The dialog's thread's: whether the lid is asked for, and whether the
// keep-awake thread was ever given lid work (a reset then has some to undo).
bool g_wanted = false;
bool g_used = false;
std::atomic<bool> g_failureReported = false;

void ReportOnce(const QString& why)
{
    power::SayOnce(g_failureReported,
                   QStringLiteral("a closed lid may suspend the computer while a take is due (logind: %1)").arg(why));
}

// On the keep-awake thread.
void LetGo()
{
    if (g_lock < 0)
        return;
    ::close(g_lock);
    g_lock = -1;
}

template <typename Work>
void Post(Work work)
{
    g_used = true;
    QMetaObject::invokeMethod(power::WorkerHome(), std::move(work), Qt::QueuedConnection);
}

} // namespace

void HoldLid(const char* who, const char* why)
{
    if (g_wanted)
        return;
    g_wanted = true;
    Post([asker = QString::fromUtf8(who), reason = QString::fromUtf8(why)] {
        // A release asked for meanwhile is posted behind this, so it follows.
        if (g_lock >= 0)
            return;
        QString failure;
        g_lock = power::TakeLogindLock(QStringLiteral("handle-lid-switch"), asker, reason, failure);
        if (g_lock < 0)
            ReportOnce(failure);
    });
}

void ReleaseLid()
{
    if (!g_wanted)
        return;
    g_wanted = false;
    Post(LetGo);
}

namespace power {

void SettleLidLock()
{
    if (g_used)
        QMetaObject::invokeMethod(WorkerHome(), [] {}, Qt::BlockingQueuedConnection);
}

bool LidLockHeld()
{
    if (!g_used)
        return false;
    bool held = false;
    QMetaObject::invokeMethod(WorkerHome(), [&held] { held = g_lock >= 0; }, Qt::BlockingQueuedConnection);
    return held;
}

void ResetLidLock()
{
    g_wanted = false;
    if (g_used)
        QMetaObject::invokeMethod(WorkerHome(), LetGo, Qt::BlockingQueuedConnection);
    g_used = false;
    g_failureReported = false;
}

} // namespace power

} // namespace nivora
