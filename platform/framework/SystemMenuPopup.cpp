// The window menu on screen: a popup made from the window's CMenu, whose
// choice comes back to the window as a system command.
#include "SystemMenu.h"

#include "platform/framework/Dialog.h"
#include "Internal.h"
#include "platform/framework/EventGate.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace nivora {
namespace {

std::function<void(QMenu&)>& Driver()
{
    static std::function<void(QMenu&)> driver;
    return driver;
}

// One action per entry, in order; the entry's command rides in the data.
// Access keys ("&") and the tab before a shortcut's name read the same in
// both worlds.
void Fill(QMenu& popup, const CMenu& menu)
{
    for (UINT position = 0; position < menu.GetMenuItemCount(); ++position) {
        const UINT state = menu.GetMenuState(position, MF_BYPOSITION);
        if (state & MF_SEPARATOR) {
            popup.addSeparator();
            continue;
        }
        CString text;
        menu.GetMenuString(position, text, MF_BYPOSITION);
        QAction* action = popup.addAction(ToQt(text));
        action->setData(menu.GetMenuItemID(static_cast<int>(position)));
        action->setEnabled(!(state & (MF_GRAYED | MF_DISABLED)));
        if (state & MF_CHECKED) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
}

// Shows the popup and waits for the choice; false when none was made.
bool Choose(QWidget* window, const CMenu& menu, const QPoint& at, UINT& command)
{
    // Owned by the window, so that a window destroyed meanwhile takes the
    // popup with it; the guard tells.
    QPointer<QMenu> popup = new QMenu(window);
    Fill(*popup, menu);
    bool chosen = false;
    QObject::connect(popup, &QMenu::triggered, popup, [&](QAction* action) {
        command = action->data().toUInt();
        chosen = true;
    });
    if (Driver()) {
        popup->popup(at);
        Driver()(*popup);
        if (popup)
            popup->close();
    } else {
        RunNestedLoop([&popup, &at] { popup->exec(at); });
    }
    delete popup.data();
    return chosen;
}

} // namespace

void TrackSystemMenu(CWnd& wnd, std::optional<QPoint> at)
{
    QWidget* window = WidgetOf(&wnd);
    if (!window || !window->isWindow())
        return;
    if (const auto* dialog = dynamic_cast<const CDialog*>(&wnd); dialog && dialog->HasEnded())
        return;
    CMenu* menu = wnd.GetSystemMenu(FALSE);
    if (!menu)
        return;
    UpdateSystemMenuStates(wnd, *menu);
    const QPointer<QWidget> guard(window);
    UINT command = 0;
    if (!Choose(window, *menu, at.value_or(window->mapToGlobal(QPoint(0, 0))), command))
        return;
    // The object may have let go of its window while the popup was open.
    if (!guard || WndOf(guard) != &wnd)
        return;
    wnd.SendMessage(WM_SYSCOMMAND, command, 0);
}

void SetSystemMenuDriverForTesting(std::function<void(QMenu& popup)> driver)
{
    Driver() = std::move(driver);
}

} // namespace nivora
