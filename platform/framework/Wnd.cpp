// CWnd: binding to a widget, message dispatch, default processing.
#include "Internal.h"
#include "WindowTimer.h"
#include "platform/framework/UserSeam.h"
#include "platform/framework/WinApp.h"

#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace nivora {

// Null-safe: a null CWnd gives a null widget.
QWidget* WidgetOf(const CWnd* wnd)
{
    return wnd ? wnd->Widget() : nullptr;
}

// The CWnd bound through kPropWnd comes first, then the one under kPropDefaultWnd. Each is stored
// as a quintptr, so a missing property reads as 0 and gives nullptr.
CWnd* WndOf(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    if (auto* bound = reinterpret_cast<CWnd*>(widget->property(kPropWnd).value<quintptr>()))
        return bound;
    return reinterpret_cast<CWnd*>(widget->property(kPropDefaultWnd).value<quintptr>());
}

} // namespace nivora

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() : m_link(std::make_unique<nivora::WndLink>()) {}

// Detaching clears the widget's properties, so the widget no longer names this object once it is
// destroyed.
CWnd::~CWnd()
{
    AttachWidget(nullptr);
}

QWidget* CWnd::Widget() const
{
    return m_link->widget.data();
}

// Detaching stops each timer, disconnects the destroyed handler, and clears the properties only if
// they still name this object, since another CWnd may have claimed the widget since. Attaching
// makes m_hWnd the widget's own address.
void CWnd::AttachWidget(QWidget* widget)
{
    if (QWidget* old = m_link->widget.data()) {
        QObject::disconnect(m_link->destroyed);
        for (auto& [id, timer] : m_link->timers) {
            timer->stop();
            timer->deleteLater();
        }
        const auto self = QVariant::fromValue(reinterpret_cast<quintptr>(this));
        if (old->property(nivora::kPropWnd) == self)
            old->setProperty(nivora::kPropWnd, QVariant());
        if (old->property(nivora::kPropDefaultWnd) == self)
            old->setProperty(nivora::kPropDefaultWnd, QVariant());
    }
    // The timer map is cleared even when there was no old widget.
    m_link->timers.clear();
    m_link->widget = widget;
    m_hWnd = reinterpret_cast<HWND>(widget);
    if (!widget)
        return;
    widget->setProperty(nivora::kPropWnd, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    // When Qt destroys the widget, the object drops the widget, its handle and its timer map, so
    // later calls see no window.
    m_link->destroyed = QObject::connect(widget, &QObject::destroyed, [this] {
        m_link->timers.clear();
        m_link->widget = nullptr;
        m_hWnd = nullptr;
    });
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    return nivora::WndOf(reinterpret_cast<QWidget*>(hWnd));
}

// Fails when this object is already bound or the handle is null.
BOOL CWnd::SubclassWindow(HWND hWnd)
{
    QWidget* widget = reinterpret_cast<QWidget*>(hWnd);
    if (m_hWnd || !widget)
        return FALSE;
    AttachWidget(widget);
    return TRUE;
}

// Synchronous: the message is dispatched before this returns, on the calling thread.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return WindowProc(message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The message in hand is saved and restored, so a nested SendMessage from a handler does not
    // change what Default() replays in the outer handler. m_dispatchDepth tells DestroyWindow
    // whether a handler is running.
    const CurrentMessage saved = m_current;
    m_current = { message, wParam, lParam };
    ++m_dispatchDepth;
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    --m_dispatchDepth;
    m_current = saved;
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // For WM_COMMAND the result is 0, and OnCommand alone decides whether the message counts as
    // handled.
    if (message == WM_COMMAND) {
        *result = 0;
        return OnCommand(wParam, lParam);
    }
    return DispatchMapMessage(message, wParam, lParam, result);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM)
{
    // The low word is the command ID and the high word the notification code: wParam 0x00010064
    // gives ID 0x64 and code 1.
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
}

// Replays the message WindowProc is dispatching at the moment through DefWindowProc.
LRESULT CWnd::Default()
{
    return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Any message not listed returns 0 and does nothing.
    switch (message) {
    case WM_SYSCOMMAND:
        return nivora::DefaultSysCommand(*this, wParam, lParam);
    case WM_CLOSE:
        // A WM_CLOSE handler that does not call Default keeps the window open.
        DestroyWindow();
        return 0;
    case WM_SETTEXT:
        SetWindowText(reinterpret_cast<LPCSTR>(lParam));
        return TRUE;
    case WM_SETICON:
        return reinterpret_cast<LRESULT>(ApplyIcon(reinterpret_cast<HICON>(lParam), wParam == ICON_BIG));
    case WM_QUERYDRAGICON:
        return reinterpret_cast<LRESULT>(GetIcon(TRUE));
    case WM_ICONERASEBKGND:
        // The icon's background is filled with the window palette, but only when the DC carries a
        // painter and a widget is bound.
        if (auto* dc = reinterpret_cast<CDC*>(wParam); dc && dc->Painter() && Widget())
            dc->Painter()->fillRect(Widget()->rect(), Widget()->palette().window());
        return TRUE;
    default:
        return 0;
    }
}

void CWnd::DoDataExchange(CDataExchange*) {}

// Each of these hands the message being dispatched to DefWindowProc.
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnPaint() { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnEndSession(BOOL) { Default(); }
void CWnd::OnClose() { Default(); }

void CWnd::SetWindowText(LPCSTR text)
{
    if (QWidget* widget = Widget())
        nivora::SetWidgetText(widget, nivora::ToQt(text));
}

void CWnd::GetWindowText(CString& text) const
{
    text = Widget() ? CString(nivora::FromQt(nivora::WidgetText(Widget()))) : CString();
}

// Counts UTF-8 bytes. For example, "Hello" with maxCount 4 copies "Hel", adds the terminator and
// returns 3.
int CWnd::GetWindowText(LPSTR buffer, int maxCount) const
{
    if (!buffer || maxCount <= 0)
        return 0;
    CString text;
    GetWindowText(text);
    const int count = std::min(text.GetLength(), maxCount - 1);
    std::copy_n(static_cast<LPCSTR>(text), count, buffer);
    buffer[count] = '\0';
    return count;
}

// The length in UTF-8 bytes, not in characters.
int CWnd::GetWindowTextLength() const
{
    CString text;
    GetWindowText(text);
    return text.GetLength();
}

// For a top-level window only a flag is recorded, which IsWindowEnabled reads back; child widgets
// are really disabled. The return value is whether the window was disabled before.
BOOL CWnd::EnableWindow(BOOL enable)
{
    QWidget* widget = Widget();
    if (!widget)
        return FALSE;
    const BOOL wasDisabled = !IsWindowEnabled();
    if (widget->isWindow())
        m_topLevelDisabled = !enable;
    else
        widget->setEnabled(enable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    const QWidget* widget = Widget();
    if (!widget)
        return FALSE;
    return widget->isWindow() ? !m_topLevelDisabled : widget->isEnabled();
}

// Commands not listed, SW_MAXIMIZE among them, just show the window. The return value is the
// visibility before the call.
BOOL CWnd::ShowWindow(int nCmdShow)
{
    QWidget* widget = Widget();
    if (!widget)
        return FALSE;
    const BOOL wasVisible = widget->isVisible();
    switch (nCmdShow) {
    case SW_HIDE: widget->hide(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: widget->showMinimized(); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL: widget->showNormal(); break;
    default: widget->show(); break;
    }
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const
{
    return Widget() && Widget()->isVisible();
}

BOOL CWnd::IsIconic() const
{
    return Widget() && Widget()->isWindow() && Widget()->isMinimized();
}

// The widget is detached before it goes, so the destroyed handler is already disconnected, and
// later lookups find no CWnd.
BOOL CWnd::DestroyWindow()
{
    QWidget* widget = Widget();
    if (!widget)
        return FALSE;
    widget->hide();
    AttachWidget(nullptr);
    // A window destroyed from inside one of its own handlers goes once the
    // handler has returned.
    if (m_dispatchDepth > 0)
        widget->deleteLater();
    else
        delete widget;
    return TRUE;
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type)
{
    // The caption defaults to the application name, and the box goes through CurrentUser so a test
    // can answer it.
    const nivora::MessageBoxRequest box{ this, CString(text), CString(caption ? caption : AfxGetAppName()), type };
    return nivora::CurrentUser().AnswerMessageBox(box);
}
