/*
 * Hands the dialog's window events to its message map: a close request becomes SC_CLOSE, a paint
 * becomes WM_PAINT, and a mouse right click on the background opens the window menu, each only
 * while the widget has a window object.
 */
#include "DialogWidget.h"

#include "Internal.h"
#include "SystemMenu.h"

#include <QCloseEvent>
#include <QContextMenuEvent>

namespace nivora {

DialogWidget::DialogWidget(QWidget* owner, Qt::WindowFlags flags) : QWidget(owner, flags) {}

DialogWidget::~DialogWidget() = default;

void DialogWidget::Adopt(std::unique_ptr<CWnd> wnd)
{
    m_controls.push_back(std::move(wnd));
}

void DialogWidget::closeEvent(QCloseEvent* event)
{
    // The close is refused here so that the widget stays open until the SC_CLOSE handler itself
    // ends the dialog.
    event->ignore();
    if (CWnd* dialog = WndOf(this))
        dialog->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

void DialogWidget::contextMenuEvent(QContextMenuEvent* event)
{
    CWnd* dialog = WndOf(this);
    if (!dialog || event->reason() != QContextMenuEvent::Mouse) {
        event->ignore();
        return;
    }
    event->accept();
    TrackSystemMenu(*dialog, event->globalPos());
}

void DialogWidget::paintEvent(QPaintEvent*)
{
    CWnd* dialog = WndOf(this);
    if (!dialog)
        return;
    // kPropPainting marks the span in which a CPaintDC may draw on this widget itself; outside it,
    // CPaintDC draws to a scratch image.
    setProperty(kPropPainting, true);
    dialog->SendMessage(WM_PAINT, 0, 0);
    setProperty(kPropPainting, false);
}

} // namespace nivora
