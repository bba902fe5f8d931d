#include "WindowTimer.h"

#include "platform/framework/EventGate.h"

#include <QPointer>

#include <algorithm>
#include <utility>
#include <vector>

namespace nivora {
namespace {

// The timers whose handlers run now, innermost last (user-interface thread).
std::vector<WindowTimer*>& Delivering()
{
    static std::vector<WindowTimer*> timers;
    return timers;
}

} // namespace

WindowTimer::WindowTimer(QObject* parent, std::function<void()> deliver)
    : QTimer(parent), m_deliver(std::move(deliver))
{
    // A coarse timer may skip a whole second of the clock.
    setTimerType(Qt::PreciseTimer);
    connect(this, &QTimer::timeout, this, &WindowTimer::Fire);
}

WindowTimer::~WindowTimer()
{
    // Killed from inside its own handler: it is in the list no more.
    auto& timers = Delivering();
    timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
}

void WindowTimer::HandOverToNestedLoop()
{
    for (WindowTimer* timer : Delivering())
        timer->HandOver();
}

void WindowTimer::Arm(int periodMs)
{
    m_period = periodMs;
    m_handedOver = false;
    start(periodMs);
}

void WindowTimer::Fire()
{
    if (m_handedOver) {
        m_handedOver = false;
        start(m_period); // from this tick on, the period again
    }
    DeliverNonInput(this, [this] { Deliver(); }, Piling::One);
}

void WindowTimer::Deliver()
{
    if (!isActive())
        return;
    // The handler may kill this timer; the copy outlives it.
    const std::function<void()> deliver = m_deliver;
    const QPointer<WindowTimer> self(this);
    Delivering().push_back(this);
    deliver();
    if (self) {
        // Its own entry is the innermost one left: handlers nest.
        auto& timers = Delivering();
        timers.erase(std::find(timers.rbegin(), timers.rend(), this).base() - 1);
    }
}

void WindowTimer::HandOver()
{
    if (m_handedOver || !isActive())
        return;
    const int left = remainingTime();
    m_handedOver = true;
    start(left > 0 ? left : 0);
}

} // namespace nivora
