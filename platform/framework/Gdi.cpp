/*
 * Gives the painting calls a QPainter. A CPaintDC draws straight on its widget while the widget
 * dispatches WM_PAINT, and otherwise on a scratch image of the widget's size that goes away with
 * it. Its HDC is the CDC's own address, so the free DrawIcon turns a handle back into the object
 * and draws at the system icon size.
 */
#include "platform/framework/Gdi.h"

#include "Internal.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>

struct CPaintDC::Scratch {
    QImage image;
};

CDC::~CDC() = default;

BOOL CDC::DrawIcon(int x, int y, HICON icon)
{
    const QIcon* image = nivora::IconOf(icon);
    if (!image || !m_painter)
        return FALSE;
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    m_painter->drawPixmap(x, y, image->pixmap(cx, cy));
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* wnd)
{
    QWidget* widget = nivora::WidgetOf(wnd);
    // A QPainter on a widget works only inside its paint event, which is when the property is
    // true.
    if (widget && widget->property(nivora::kPropPainting).toBool()) {
        m_painter = new QPainter(widget);
    } else {
        m_scratch = new Scratch;
        // Without a widget, or with an empty one, the image is still at least 1 by 1, so the
        // painter always has a target.
        const QSize size = widget ? widget->size() : QSize(1, 1);
        m_scratch->image = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        m_painter = new QPainter(&m_scratch->image);
    }
    m_hDC = reinterpret_cast<HDC>(static_cast<CDC*>(this));
}

CPaintDC::~CPaintDC()
{
    // The painter goes first because it may be drawing on the scratch image deleted next.
    delete m_painter;
    delete m_scratch;
}

// Icon sizes are fixed, screen sizes come from the primary screen (0 without one), and any other
// index gives 0.
int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return 0;
        return index == SM_CXSCREEN ? screen->geometry().width() : screen->geometry().height();
    }
    default:
        return 0;
    }
}

BOOL DrawIcon(HDC hDC, int x, int y, HICON icon)
{
    auto* dc = reinterpret_cast<CDC*>(hDC);
    return dc ? dc->DrawIcon(x, y, icon) : FALSE;
}
