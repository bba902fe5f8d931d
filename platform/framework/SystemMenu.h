#pragma once
// The framework's side of the window menu (system menu): opening it, the
// states of its standard entries, and the keyboard and mouse move that its
// "移動" entry starts. Not for the program, which sees only CMenu and
// CWnd::GetSystemMenu (Menu.h). Everything runs on the user-interface thread.
#include "platform/framework/Menu.h"

#include <QPoint>

#include <functional>
#include <optional>

class CWnd;
class QMenu;
class QWidget;

namespace nivora {

// The style bits of `wnd`'s window as its template gives them (a dialog);
// 0 for any other window.
DWORD WindowStyleOf(const CWnd& wnd);

// Enables and greys the standard entries of `menu` as the window's style
// and its present state (normal, minimised, maximised) allow. Entries the
// program appended are left alone.
void UpdateSystemMenuStates(const CWnd& wnd, CMenu& menu);

// Opens `wnd`'s window menu as a popup at `at` (screen coordinates; by
// default the top-left corner of its client area, where the keyboard opens
// it) and waits for the person's choice; then sends WM_SYSCOMMAND with the
// chosen entry's command (lParam 0) to `wnd`, after the popup has closed.
// Nothing happens when the window has no menu or is a dialog that has ended;
// nothing is sent when the popup is dismissed or the window is gone
// meanwhile. Timer messages keep arriving while the popup is open.
void TrackSystemMenu(CWnd& wnd, std::optional<QPoint> at = std::nullopt);

// Starts moving `window` by keyboard and mouse: the arrow keys move it by
// kMoveStep pixels, the mouse drags it along, Enter or a mouse click ends the
// move where it is, Esc puts the window back where it was. Returns at once;
// the move goes on until it ends or the window is deactivated or destroyed.
// Ignored while another move is going on, and for a minimised or maximised
// window.
inline constexpr int kMoveStep = 8;
void BeginWindowMove(QWidget* window);
// Whether a move is going on.
bool IsWindowMoving();

// Test seam. When a driver is set, an opened window menu is shown without a
// nested loop of its own and handed, live, to `driver`, which acts on it as a
// person would (keys, clicks) and returns; the entry it triggered is the
// choice, and the popup is closed afterwards. An empty function restores the
// real run.
void SetSystemMenuDriverForTesting(std::function<void(QMenu& popup)> driver);

} // namespace nivora
