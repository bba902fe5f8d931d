#pragma once
// The framework's own plumbing between its window objects and Qt. Not for
// the program.
#include "platform/framework/Dialog.h"
#include "QtAccess.h"
#include "platform/framework/Resources.h"

#include <QPointer>
#include <QString>

#include <map>

class QWidget;

namespace nivora {

class WindowTimer;

// Makes the next localtime_r() use the time zone of the moment: re-reads the
// rules when TZ or the zone file changed (ZoneWatch.cpp).
void FollowTimeZone();

// Widget properties set by the framework.
inline constexpr const char* kPropWnd = "nvWnd";              // the bound CWnd*
inline constexpr const char* kPropDefaultWnd = "nvDefaultWnd";  // the generic CWnd*
inline constexpr const char* kPropId = "nvId";                // control id
inline constexpr const char* kPropStyle = "nvStyle";          // template style
inline constexpr const char* kPropIndex = "nvIndex";          // place in the template
inline constexpr const char* kPropPainting = "nvPainting";    // inside paintEvent

// What a CWnd keeps of its Qt side.
struct WndLink {
    QPointer<QWidget> widget;
    QMetaObject::Connection destroyed;
    std::map<UINT_PTR, WindowTimer*> timers;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
};

struct WndAccess {
    static void Attach(CWnd& wnd, QWidget* widget) { wnd.AttachWidget(widget); }
    static int& DispatchDepth(CWnd& wnd) { return wnd.m_dispatchDepth; }
    static bool& TopLevelDisabled(CWnd& wnd) { return wnd.m_topLevelDisabled; }
};

struct DialogAccess {
    static QEventLoop*& Loop(CDialog& dialog) { return dialog.m_loop; }
};

// Text of any widget the framework creates (caption, field, label).
QString WidgetText(const QWidget* widget);
void SetWidgetText(QWidget* widget, const QString& text);

QString ToQt(LPCSTR text);
std::string FromQt(const QString& text);

// The icon behind a handle.
const QIcon* IconOf(HICON icon);

// Installs what every dialog needs once per process: the font
// substitutions and the dialog keyboard.
void EnsureDialogSupport();

// Default processing of WM_SYSCOMMAND (SysCommand.cpp).
LRESULT DefaultSysCommand(CWnd& wnd, WPARAM wParam, LPARAM lParam);

// Builds the controls of `dialogTemplate` into `window` (DialogBuilder.cpp).
class DialogWidget;
void BuildControls(const DialogTemplate& dialogTemplate, DialogWidget* window, const BaseUnits& base);

// Sends WM_COMMAND for control `id` with notification `code` to `dialog`.
void SendCommand(CWnd& dialog, int id, UINT code, QWidget* control);

} // namespace nivora
