#pragma once
// CDialog: a dialog built from a registered template (Resources.h).
//
// DoModal creates the window and its controls, fills the combo lists from
// the template's init data, sends WM_INITDIALOG (OnInitDialog), centres the
// dialog, shows it and runs it through the user seam (UserSeam.h) until
// EndDialog; then destroys the window and returns the end code.
//
// Keyboard, as the original dialog manager: Tab and Shift+Tab follow the
// template order of the WS_TABSTOP controls; Enter clicks the focused push
// button, else the default push button (BS_DEFPUSHBUTTON) when it is
// enabled, also from inside a combo box's edit field; Esc sends IDCANCEL;
// F1 without Shift, Ctrl or Alt sends ID_HELP to the application's main
// window. The close box sends WM_SYSCOMMAND SC_CLOSE, whose default
// processing ends in IDCANCEL.
#include "platform/framework/Wnd.h"

class QEventLoop;
namespace nivora {
struct DialogAccess;
}

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Runs the dialog modally. Its owner is the parent given to the
    // constructor, else the application's main window (unless that is this
    // dialog); the owner is disabled meanwhile. Returns the EndDialog code,
    // or -1 when the template is missing or the dialog is already open.
    virtual int DoModal();

    // Creates the dialog modelessly and shows it, owned by `pParentWnd` when
    // given. FALSE when the template is missing or the window exists already.
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

    // Ends a modal run with `nResult` (the run returns after the handler that
    // called it). On a modeless dialog it records the code and hides it.
    void EndDialog(int nResult);

    // Default: ExecuteDlgInit, then one load-direction exchange (its result
    // is not looked at); TRUE puts the focus on the first tab stop.
    virtual BOOL OnInitDialog();

    UINT GetTemplateId() const { return m_nIDHelp; }

    // Framework additions: whether EndDialog has run since the window was
    // created, and its code (-1 before).
    bool HasEnded() const { return m_ended; }
    int GetEndCode() const { return m_nModalResult; }

    // The innermost dialog running modally, nullptr when none.
    static CDialog* GetRunningModal();

protected:
    // IDOK: a save-direction exchange, then EndDialog(IDOK) only when it
    // succeeded. IDCANCEL: EndDialog(IDCANCEL).
    virtual void OnOK();
    virtual void OnCancel();

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCmdMsg(UINT nID, int nCode) override;

    // Fills the combo boxes from the template's init data (CB_ADDSTRING
    // order). FALSE when the template is missing.
    BOOL ExecuteDlgInit();

    UINT m_nIDHelp;        // the template id; also the help topic's offset
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()

private:
    BOOL CreateFromTemplate(QWidget* owner, bool modal);
    void FinishInit();
    void DestroyDialogWindow();
    CWnd* ResolveOwner() const;

    int m_nModalResult = -1;
    bool m_ended = false;
    bool m_running = false;
    bool m_modeless = false;
    QEventLoop* m_loop = nullptr;
    friend struct nivora::DialogAccess;
};
