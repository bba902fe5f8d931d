#pragma once
// CWnd: a window of the program (a dialog or one of its controls), realised
// as a Qt widget. Messages sent with SendMessage are dispatched synchronously
// through the object's message map; what no entry handles goes to the
// window's default processing (DefWindowProc). Everything here runs on the
// user-interface thread.
#include "platform/framework/CString.h"
#include "platform/framework/Gdi.h"
#include "platform/framework/MessageMap.h"

#include <memory>

class CDataExchange;
class CMenu;
class QWidget;
namespace nivora {
struct WndLink;
struct WndAccess;
QWidget* WidgetOf(const CWnd* wnd);
}

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The window this object stands for; nullptr before it is created or
    // bound and after it is destroyed.
    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The object bound to `hWnd` (every window the framework creates has one).
    static CWnd* FromHandle(HWND hWnd);

    // Dispatches `message` at once: the message map, else DefWindowProc.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Text: the caption of a dialog, the contents of an edit box or of a
    // combo box's edit field, the label of a button, group box or static.
    void SetWindowText(LPCSTR text);
    void GetWindowText(CString& text) const;
    // Copies at most maxCount - 1 bytes and a terminating 0; returns the
    // number of bytes copied, without the 0.
    int GetWindowText(LPSTR buffer, int maxCount) const;
    int GetWindowTextLength() const;

    // Returns nonzero when the window was disabled before the call. A control
    // is greyed and takes no input. A top-level window only records the state:
    // the modal window that disables its owner blocks the owner's input, and
    // the owner's controls keep their look, as on the original platform.
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;

    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;

    // Children of a dialog, by control id.
    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    void SetDlgItemText(int nID, LPCSTR text);
    int GetDlgItemText(int nID, CString& text) const;
    CWnd* GetParent() const;

    // Focus: SetFocus returns the window that had it. GetFocus answers the
    // focus of the active window, or else of the innermost running modal
    // dialog (so that it also holds on a display without a window manager).
    CWnd* SetFocus();
    static CWnd* GetFocus();

    void GetClientRect(LPRECT rect) const;
    // Centres over `alternateOwner` or the owner when either is visible and
    // not minimised, else on the work area of the screen; kept inside the
    // work area.
    void CenterWindow(CWnd* alternateOwner = nullptr);

    // A message box owned by this window; caption nullptr means the
    // application name. Goes through the user seam (UserSeam.h).
    int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);

    // Window timers: WM_TIMER with `id` arrives through the message map every
    // `elapse` ms (a precise timer; timerProc must be nullptr). Setting an id
    // again restarts it. Returns `id`, or 0 when there is no window.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC timerProc);
    BOOL KillTimer(UINT_PTR id);
    // Whether timer `id` runs, and its period (0 when it does not).
    BOOL IsTimerRunning(UINT_PTR id) const;
    UINT GetTimerElapse(UINT_PTR id) const;

    // Sends WM_SETICON: `bigIcon` TRUE sets the large icon; returns the
    // previous one.
    HICON SetIcon(HICON icon, BOOL bigIcon);
    HICON GetIcon(BOOL bigIcon) const;

    BOOL DestroyWindow();

    // The window menu (Menu.h): bRevert FALSE gives it, nullptr when the
    // window has none; TRUE puts its standard entries back and gives nullptr.
    CMenu* GetSystemMenu(BOOL bRevert) const;

    // Binds this object to an existing window (a dialog's control); FALSE
    // when it is already bound or the window does not exist.
    BOOL SubclassWindow(HWND hWnd);

    // Data exchange: runs DoDataExchange in the given direction. TRUE when
    // every field converted; FALSE after a field failed (the field has shown
    // its message and holds the focus).
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Handlers that derived classes chain to: each runs the default
    // processing of the message being dispatched.
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnClose();
    afx_msg void OnEndSession(BOOL bEnding);

protected:
    // The default processing of the message now being dispatched.
    LRESULT Default();

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void DoDataExchange(CDataExchange* pDX);

    // WM_SETICON's default processing.
    HICON ApplyIcon(HICON icon, BOOL bigIcon);

    // The framework's side: binds the object to `widget` (nullptr unbinds).
    void AttachWidget(QWidget* widget);
    QWidget* Widget() const;
    friend QWidget* nivora::WidgetOf(const CWnd* wnd);

    DECLARE_MESSAGE_MAP()

private:
    struct CurrentMessage {
        UINT message = WM_NULL;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    };
    CurrentMessage m_current;
    std::unique_ptr<nivora::WndLink> m_link;
    bool m_topLevelDisabled = false;
    int m_dispatchDepth = 0;
    friend struct nivora::WndAccess;
};
