#include "WindowTimer.h"

#include "platform/framework/EventGate.h"

#include <QPointer>

#include <utility>

namespace nivora {

WindowTimer::WindowTimer(QObject* parent, std::function<void()> deliver)
    : QTimer(parent), m_deliver(std::move(deliver))
{
    // A coarse timer may skip a whole second of the clock.
    setTimerType(Qt::PreciseTimer);
    connect(this, &QTimer::timeout, this, &WindowTimer::Fire);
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
    // Qt fires this timer no more until the handler returns: a loop nested
    // in it gets a registration of its own.
    RunHandingOverToNestedLoops(deliver, [self = QPointer<WindowTimer>(this)] {
        if (self)
            self->HandOver();
    });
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
