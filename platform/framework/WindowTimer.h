#pragma once
// Internal to the framework (the program may not include it): the Qt side of
// one window timer (CWnd::SetTimer).
//
// A tick runs the handler straight from the timer's timeout: one wake of the
// loop per tick. The original platform also delivers WM_TIMER inside every
// nested loop, that of a message box the timer's own handler opened
// included, but Qt does not fire a timer again while a handler of its
// previous timeout is still running. So when a loop is nested in a timer's
// handler (RunNestedLoop, EventGate.h), the timer hands over to a fresh
// registration due when the old one would have been, which Qt is free to
// fire there; after that tick it is back to its period. Being told by the
// loop, rather than watching every sleep of the event loop, costs an armed
// dialog nothing at the ticks that open no loop.
//
// Like WM_TIMER, ticks do not pile up: they go through the framework's gate
// (EventGate.h) as one source, so that while the thread waits for long work
// one tick, if any fell due, comes once the work is done, as a blocking call
// would have left it.
#include <QTimer>

#include <functional>

namespace nivora {

class WindowTimer : public QTimer {
public:
    // `deliver` runs on the thread of `parent`, once per handled tick.
    WindowTimer(QObject* parent, std::function<void()> deliver);

    // (Re)starts the timer with this period, as SetTimer does.
    void Arm(int periodMs);
    // The period SetTimer asked for, whatever the registration of the moment.
    int Period() const { return m_period; }

private:
    void Fire();
    void Deliver();
    void HandOver();

    std::function<void()> m_deliver;
    int m_period = 0;
    bool m_handedOver = false; // registered for one tick off the period
};

} // namespace nivora
