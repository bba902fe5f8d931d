#pragma once
// Internal to the framework (the program may not include it): the Qt side of
// one window timer (CWnd::SetTimer).
//
// A tick runs the handler straight from the timer's timeout: one wake of the
// loop per tick. The original platform also delivers WM_TIMER inside every
// nested loop, that of a message box the timer's own handler opened
// included, but Qt does not fire a timer again while a handler of its
// previous timeout is still running. So when the framework starts a loop
// nested in a timer's handler (HandOverToNestedLoop), the timer hands over to
// a fresh registration due when the old one would have been, which Qt is free
// to fire there; after that tick it is back to its period. Being told by the
// loop, rather than watching every sleep of the event loop, costs an armed
// dialog nothing at the ticks that open no loop.
//
// Like WM_TIMER, ticks do not pile up. While the user-interface thread waits
// for long work (LongWorkWait.h) no tick is delivered: one tick, if any fell
// due, is posted once the work is done, as a blocking call would have left it.
#include <QTimer>

#include <functional>

namespace nivora {

class WindowTimer : public QTimer {
public:
    // `deliver` runs on the thread of `parent`, once per handled tick.
    WindowTimer(QObject* parent, std::function<void()> deliver);
    ~WindowTimer() override;

    // Called by every loop the framework nests (modal dialogs, message boxes,
    // menus) before it runs: the timers whose handlers are running hand over,
    // so that their ticks reach the new loop.
    static void HandOverToNestedLoop();

    // (Re)starts the timer with this period, as SetTimer does.
    void Arm(int periodMs);
    // The period SetTimer asked for, whatever the registration of the moment.
    int Period() const { return m_period; }

private:
    void Fire();
    void Deliver();
    void HandOver();
    void Post();

    std::function<void()> m_deliver;
    int m_period = 0;
    bool m_handedOver = false; // registered for one tick off the period
    bool m_held = false;       // a tick fell due during long work
    bool m_posted = false;     // a held tick is posted and not yet handled
};

} // namespace nivora
