// CWnd: children, focus and geometry.
#include "Internal.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// The framework window a widget belongs to: the widget itself or the
// nearest ancestor that has one (a combo box's inner field gives the combo).
CWnd* OwningWnd(QWidget* widget)
{
    // Climbs from the widget through its parents and returns the first one bound to a framework
    // window. It stops at a top-level widget, so a dialog's control never resolves to the dialog's
    // owner. A null widget gives nullptr.
    for (; widget; widget = widget->parentWidget()) {
        if (CWnd* wnd = nivora::WndOf(widget))
            return wnd;
        if (widget->isWindow())
            break;
    }
    return nullptr;
}

QRect WorkArea(const QWidget* near)
{
    // Uses the screen the widget is on, else the primary screen. With no screen at all it falls
    // back to a fixed 1024x768 area.
    QScreen* screen = near ? near->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace

CWnd* CWnd::GetDlgItem(int nID) const
{
    const QWidget* widget = Widget();
    if (!widget)
        return nullptr;
    // Only direct children are searched, and child top-level windows are skipped. A control
    // without the id property never matches, even for nID 0. When IDs repeat, the first child
    // wins.
    for (QObject* child : widget->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (control && !control->isWindow() && control->property(nivora::kPropId).isValid()
            && control->property(nivora::kPropId).toInt() == nID)
            return nivora::WndOf(control);
    }
    return nullptr;
}

int CWnd::GetDlgCtrlID() const
{
    const QWidget* widget = Widget();
    // Gives 0 both with no widget and with no id property, since an invalid property converts to
    // 0.
    return widget ? widget->property(nivora::kPropId).toInt() : 0;
}

void CWnd::SetDlgItemText(int nID, LPCSTR text)
{
    if (CWnd* item = GetDlgItem(nID))
        item->SetWindowText(text);
}

int CWnd::GetDlgItemText(int nID, CString& text) const
{
    // Emptied first, so a missing item yields the empty text and 0.
    text.Empty();
    if (CWnd* item = GetDlgItem(nID))
        item->GetWindowText(text);
    return text.GetLength();
}

CWnd* CWnd::GetParent() const
{
    const QWidget* widget = Widget();
    return widget ? OwningWnd(widget->parentWidget()) : nullptr;
}

CWnd* CWnd::SetFocus()
{
    // Read before the focus moves, so the caller gets the window that had it.
    CWnd* previous = GetFocus();
    if (QWidget* widget = Widget())
        widget->setFocus(Qt::OtherFocusReason);
    return previous;
}

CWnd* CWnd::GetFocus()
{
    QWidget* focus = QApplication::focusWidget();
    // With no focused widget in the application, falls back to the widget last focused inside the
    // innermost running modal dialog.
    if (!focus) {
        CDialog* modal = CDialog::GetRunningModal();
        QWidget* window = nivora::WidgetOf(modal);
        focus = window ? window->focusWidget() : nullptr;
    }
    return OwningWnd(focus);
}

void CWnd::GetClientRect(LPRECT rect) const
{
    if (!rect)
        return;
    const QWidget* widget = Widget();
    *rect = widget ? CRect(0, 0, widget->width(), widget->height()) : CRect();
}

void CWnd::CenterWindow(CWnd* alternateOwner)
{
    QWidget* widget = Widget();
    // Only top-level windows are placed. Child controls are left where they are.
    if (!widget || !widget->isWindow())
        return;
    QWidget* owner = nivora::WidgetOf(alternateOwner);
    if (!owner)
        owner = widget->parentWidget() ? widget->parentWidget()->window() : nullptr;
    const QRect work = WorkArea(owner ? owner : widget);
    const bool overOwner = owner && owner->isVisible() && !owner->isMinimized();
    const QRect around = overOwner ? owner->frameGeometry() : work;
    const QSize frame = widget->frameGeometry().size();
    // Centres the frame on the target. Example: an owner frame centred at (300, 250) and a 200x100
    // window give a top-left of (200, 200).
    QPoint topLeft(around.center().x() - frame.width() / 2, around.center().y() - frame.height() / 2);
    // Keep the whole window inside the work area, its top-left corner first.
    topLeft.setX(std::max(work.left(), std::min(topLeft.x(), work.right() + 1 - frame.width())));
    topLeft.setY(std::max(work.top(), std::min(topLeft.y(), work.bottom() + 1 - frame.height())));
    widget->move(topLeft);
}
