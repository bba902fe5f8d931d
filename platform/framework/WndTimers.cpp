// CWnd: window timers and icons.
#include "Internal.h"
#include "WindowTimer.h"

#include <QIcon>
#include <QTimer>
#include <QWidget>

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC timerProc)
{
    QWidget* widget = Widget();
    // No timer is set and 0 is returned when there is no widget or when a callback procedure is
    // passed. Ticks only arrive as WM_TIMER.
    if (!widget || timerProc)
        return 0;
    // operator[] creates an empty slot for a new id. Calling again with an id in use re-arms the
    // same timer with the new period.
    nivora::WindowTimer*& timer = m_link->timers[id];
    if (!timer) {
        // Parented to the window, so the timer and any tick it has posted
        // go with the window.
        timer = new nivora::WindowTimer(widget, [this, id] { SendMessage(WM_TIMER, id, 0); });
    }
    // An elapse of 0 becomes 1 millisecond.
    timer->Arm(static_cast<int>(std::max<UINT>(elapse, 1)));
    return id;
}

BOOL CWnd::KillTimer(UINT_PTR id)
{
    const auto found = m_link->timers.find(id);
    if (found == m_link->timers.end())
        return FALSE;
    // The timer may be the one whose tick is being handled right now.
    found->second->stop();
    found->second->deleteLater();
    // Erased at once, so a later SetTimer with this id builds a new timer.
    m_link->timers.erase(found);
    return TRUE;
}

BOOL CWnd::IsTimerRunning(UINT_PTR id) const
{
    const auto found = m_link->timers.find(id);
    return found != m_link->timers.end() && found->second->isActive();
}

UINT CWnd::GetTimerElapse(UINT_PTR id) const
{
    // 0 for an unknown id or a stopped timer.
    return IsTimerRunning(id) ? static_cast<UINT>(m_link->timers.at(id)->Period()) : 0;
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon)
{
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::ApplyIcon(HICON icon, BOOL bigIcon)
{
    // The handle is stored and the previous one returned even when the widget is not a top-level
    // window.
    HICON& slot = bigIcon ? m_link->bigIcon : m_link->smallIcon;
    HICON previous = slot;
    slot = icon;
    if (QWidget* widget = Widget(); widget && widget->isWindow()) {
        const QIcon* big = nivora::IconOf(m_link->bigIcon);
        const QIcon* small = nivora::IconOf(m_link->smallIcon);
        // Combines the small icon at 16 pixels and the big one at 32. When neither is set, the
        // window gets an empty icon.
        QIcon combined;
        if (small)
            combined.addPixmap(small->pixmap(16, 16));
        if (big)
            combined.addPixmap(big->pixmap(32, 32));
        widget->setWindowIcon(combined);
    }
    return previous;
}

HICON CWnd::GetIcon(BOOL bigIcon) const
{
    return bigIcon ? m_link->bigIcon : m_link->smallIcon;
}
