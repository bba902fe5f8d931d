#pragma once
// Internal to the framework (the program may not include it): the Qt side of
// one window timer (CWnd::SetTimer).
//
// Qt does not fire a timer again while a handler of its previous timeout is
// still running, so a message box opened from a WM_TIMER handler would get no
// more ticks of that timer in its nested loop. The original platform delivers
// WM_TIMER in every loop, that one included. So the timeout itself only posts
// the tick and returns at once; the posted tick runs the handler, and the
// timer stays free to fire inside whatever loop that handler opens.
//
// Like WM_TIMER, ticks do not pile up: while one is posted and not yet
// handled, further timeouts add nothing. A tick posted before the timer was
// stopped or deleted is dropped.
#include <QTimer>

#include <functional>

namespace nivora {

class WindowTimer : public QTimer {
public:
    // `deliver` runs on the thread of `parent`, once per handled tick.
    WindowTimer(QObject* parent, std::function<void()> deliver);

private:
    void Post();

    std::function<void()> m_deliver;
    bool m_posted = false;
};

} // namespace nivora
