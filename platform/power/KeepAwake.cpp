#include "platform/power/KeepAwake.h"

#include "Hold.h"
#include "PowerTesting.h"

#include <QCoreApplication>
#include <QPointer>

#include <cstdio>
#include <vector>

namespace nivora {

namespace {

// All on the user-interface thread. The wanted hold, and every hold still
// busy (the wanted one, and earlier ones whose release is under way).
QPointer<power::Hold> g_wanted;
std::vector<QPointer<power::Hold>> g_busy;
bool g_failureReported = false;

void ForgetDeleted()
{
    std::erase_if(g_busy, [](const QPointer<power::Hold>& hold) { return hold.isNull(); });
}

} // namespace

void KeepAwake(const char* who, const char* why)
{
    LetSleep();
    ForgetDeleted();
    auto* hold = new power::Hold(QString::fromUtf8(who), QString::fromUtf8(why));
    g_wanted = hold;
    g_busy.emplace_back(hold);
    hold->Start();
}

void LetSleep()
{
    if (g_wanted)
        g_wanted->Release();
    g_wanted = nullptr;
}

namespace power {

void ReportFailureOnce(const QString& text)
{
    if (g_failureReported)
        return;
    g_failureReported = true;
    const QString name = QCoreApplication::applicationName();
    std::fprintf(stderr, "%s: the desktop may suspend while the clock runs (%s)\n",
                 (name.isEmpty() ? QStringLiteral("nivora") : name).toLocal8Bit().constData(),
                 text.toLocal8Bit().constData());
}

void ResetKeepAwake()
{
    g_wanted = nullptr;
    for (QPointer<Hold>& hold : g_busy)
        delete hold.data();
    g_busy.clear();
    g_failureReported = false;
}

std::size_t KeepAwakeRequestsInFlight()
{
    ForgetDeleted();
    std::size_t busy = 0;
    for (const QPointer<Hold>& hold : g_busy)
        busy += hold->Finished() ? 0 : 1;
    return busy;
}

} // namespace power

} // namespace nivora
