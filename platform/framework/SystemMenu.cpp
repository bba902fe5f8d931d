// The window menu of a dialog: its standard entries, which the dialog's
// style decides, and the states they show.
#include "SystemMenu.h"

#include "platform/framework/Dialog.h"
#include "Internal.h"

#include <QWidget>

namespace nivora {
namespace {

// Keeps a window's menu for as long as the window exists.
class MenuHolder : public QObject {
public:
    explicit MenuHolder(QWidget* window) : QObject(window) {}
    CMenu menu;
};

MenuHolder* HolderOf(const QWidget* window)
{
    for (QObject* child : window->children()) {
        if (auto* holder = dynamic_cast<MenuHolder*>(child))
            return holder;
    }
    return nullptr;
}

bool HasBoxes(DWORD style)
{
    return (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) != 0;
}

// A window with a minimise or maximise box gets the whole list; a fixed one
// without either (an About box, a prompt) gets only what applies to it.
void AddStandardEntries(CMenu& menu, DWORD style)
{
    const bool boxes = HasBoxes(style);
    const bool sizable = boxes || (style & WS_THICKFRAME);
    if (boxes)
        menu.AppendMenu(MF_STRING, SC_RESTORE, "元のサイズに戻す(&R)");
    menu.AppendMenu(MF_STRING, SC_MOVE, "移動(&M)");
    if (sizable)
        menu.AppendMenu(MF_STRING, SC_SIZE, "サイズ変更(&S)");
    if (boxes) {
        menu.AppendMenu(MF_STRING, SC_MINIMIZE, "最小化(&N)");
        menu.AppendMenu(MF_STRING, SC_MAXIMIZE, "最大化(&X)");
    }
    if (sizable)
        menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, SC_CLOSE, "閉じる(&C)\tAlt+F4");
}

void Enable(CMenu& menu, UINT command, bool enable)
{
    menu.EnableMenuItem(command, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

} // namespace

DWORD WindowStyleOf(const CWnd& wnd)
{
    const auto* dialog = dynamic_cast<const CDialog*>(&wnd);
    const DialogTemplate* t = dialog ? FindDialogTemplate(dialog->GetTemplateId()) : nullptr;
    return t ? t->style : 0;
}

void UpdateSystemMenuStates(const CWnd& wnd, CMenu& menu)
{
    const DWORD style = WindowStyleOf(wnd);
    const QWidget* window = WidgetOf(&wnd);
    const bool minimized = window && window->isMinimized();
    const bool maximized = window && window->isMaximized();
    const bool normal = !minimized && !maximized;
    Enable(menu, SC_RESTORE, !normal);
    Enable(menu, SC_MOVE, !maximized);
    Enable(menu, SC_SIZE, normal && (style & WS_THICKFRAME));
    Enable(menu, SC_MINIMIZE, !minimized && (style & WS_MINIMIZEBOX));
    Enable(menu, SC_MAXIMIZE, !maximized && (style & WS_MAXIMIZEBOX));
}

} // namespace nivora

HMENU GetSystemMenu(HWND hWnd, BOOL bRevert)
{
    auto* window = reinterpret_cast<QWidget*>(hWnd);
    CWnd* wnd = window && window->isWindow() ? nivora::WndOf(window) : nullptr;
    if (!wnd || !(nivora::WindowStyleOf(*wnd) & WS_SYSMENU))
        return nullptr;
    nivora::MenuHolder* holder = nivora::HolderOf(window);
    if (holder && !bRevert)
        return holder->menu.m_hMenu;
    if (!holder)
        holder = new nivora::MenuHolder(window);
    holder->menu.RemoveAll();
    nivora::AddStandardEntries(holder->menu, nivora::WindowStyleOf(*wnd));
    nivora::UpdateSystemMenuStates(*wnd, holder->menu);
    return bRevert ? nullptr : holder->menu.m_hMenu;
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) const
{
    return CMenu::FromHandle(::GetSystemMenu(m_hWnd, bRevert));
}
