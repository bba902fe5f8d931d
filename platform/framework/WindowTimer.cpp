#include "WindowTimer.h"

#include <utility>

namespace nivora {

WindowTimer::WindowTimer(QObject* parent, std::function<void()> deliver)
    : QTimer(parent), m_deliver(std::move(deliver))
{
    // A coarse timer may skip a whole second of the clock.
    setTimerType(Qt::PreciseTimer);
    connect(this, &QTimer::timeout, this, &WindowTimer::Post);
}

void WindowTimer::Post()
{
    if (m_posted)
        return;
    m_posted = true;
    // Queued with this timer as context: a tick still queued when the timer
    // is deleted goes with it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_posted = false;
            if (!isActive())
                return;
            // The handler may kill this timer; the copy outlives it.
            const std::function<void()> deliver = m_deliver;
            deliver();
        },
        Qt::QueuedConnection);
}

} // namespace nivora
