#pragma once
// The one point where the program meets the person at the desk. Every
// message box and every modal dialog's run goes through nivora::CurrentUser().
//
// In the product the user is the real one: a message box is a QMessageBox
// run in a nested event loop, a modal dialog runs a nested event loop until
// EndDialog. Timer ticks keep being delivered inside both, as on the
// original platform.
//
// A test installs a user of its own (see tests/support/ScriptedUser.h) that
// answers each box and drives each modal dialog, which it receives live:
// created, initialised, centred and visible (offscreen). It may deliver
// ticks meanwhile, exactly as a nested loop would.
#include "platform/framework/CString.h"

class CWnd;
class CDialog;

namespace nivora {

struct MessageBoxRequest {
    CWnd* owner;      // may be nullptr
    CString text;
    CString caption;
    UINT type;        // MB_* buttons | MB_ICON*
};

class User {
public:
    virtual ~User() = default;

    // Shows one message box; returns the id of the button chosen (IDOK,
    // IDCANCEL, IDYES, IDNO, ...).
    virtual int AnswerMessageBox(const MessageBoxRequest& box) = 0;

    // Runs `dialog`, which is visible and has the focus on its first tab stop,
    // until it has ended (dialog.HasEnded()). If it returns before that, the
    // framework ends the dialog with IDCANCEL.
    virtual void RunModalDialog(CDialog& dialog) = 0;
};

// The user now in charge: the real one unless a test installed another.
User& CurrentUser();

// Installs `user` (not owned); nullptr restores the real user.
void SetUserForTesting(User* user);

// The real user's modal run: a nested event loop until the dialog ends.
void RunNestedModalLoop(CDialog& dialog);

} // namespace nivora
