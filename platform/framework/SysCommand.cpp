// Default processing of system commands (WM_SYSCOMMAND). The low four bits
// of the command belong to the platform and are ignored here.
#include "Internal.h"
#include "SystemMenu.h"

#include <QWidget>

namespace nivora {

LRESULT DefaultSysCommand(CWnd& wnd, WPARAM wParam, LPARAM lParam)
{
    switch (static_cast<UINT>(wParam) & 0xFFF0) {
    case SC_CLOSE:
        wnd.SendMessage(WM_CLOSE, 0, 0);
        break;
    case SC_MINIMIZE:
        wnd.ShowWindow(SW_MINIMIZE);
        break;
    case SC_MAXIMIZE:
        // A window without a maximise box keeps its size.
        if (QWidget* window = WidgetOf(&wnd); window && (WindowStyleOf(wnd) & WS_MAXIMIZEBOX))
            window->showMaximized();
        break;
    case SC_RESTORE:
        wnd.ShowWindow(SW_RESTORE);
        break;
    case SC_MOVE:
        BeginWindowMove(WidgetOf(&wnd));
        break;
    case SC_KEYMENU:
        // Alt+Space asks for the window menu, and so does F10 (no letter),
        // which would open a menu bar where there is one; no window here
        // has one. The other letters would pick from a menu bar.
        if (lParam == ' ' || lParam == 0)
            TrackSystemMenu(wnd);
        break;
    default:
        // SC_SIZE among them: no window here has a sizing border.
        break;
    }
    return 0;
}

} // namespace nivora
