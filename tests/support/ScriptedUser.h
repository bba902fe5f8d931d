#pragma once
// A scripted person at the desk, for tests. Constructing one installs it as
// the framework's user (platform/framework/UserSeam.h); destroying it puts
// the previous user back and fails the test if scripted steps were left.
//
// Steps are consumed in order: each message box takes the next step, which
// must be an answer; each modal dialog takes the next step, which must be a
// drive action. A box or dialog that finds no step (or the wrong kind) fails
// the test; a box is then answered with its first button, a dialog ended
// with IDCANCEL.
//
//   nivora::test::ScriptedUser user;
//   user.Answer(IDYES)
//       .Drive([](CDialog& dlg) { nivora::test::SetText(dlg, IDC_FOLDER, "/tmp");
//                                 nivora::test::Click(dlg, IDOK); });
#include "platform/framework/Framework.h"

#include <Qt>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace nivora::test {

struct BoxRecord {
    CWnd* owner;
    std::string text;
    std::string caption;
    UINT type;
    int answer;
};

class ScriptedUser : public nivora::User {
public:
    ScriptedUser();
    ~ScriptedUser() override;
    ScriptedUser(const ScriptedUser&) = delete;
    ScriptedUser& operator=(const ScriptedUser&) = delete;

    // The next message box is answered with `id` (IDOK, IDYES, IDNO, ...).
    ScriptedUser& Answer(int id);
    // The next message box is answered by `answer`, which may look at it and
    // act meanwhile (deliver ticks, for example).
    ScriptedUser& AnswerWith(std::function<int(const MessageBoxRequest&)> answer);
    // The next modal dialog is driven by `action`; the dialog is live and
    // must be ended by the action (a click on OK, Esc, EndDialog, ...).
    ScriptedUser& Drive(std::function<void(CDialog&)> action);

    const std::vector<BoxRecord>& Boxes() const { return m_boxes; }
    const std::vector<UINT>& DialogsRun() const { return m_dialogs; }

    int AnswerMessageBox(const MessageBoxRequest& box) override;
    void RunModalDialog(CDialog& dialog) override;

private:
    struct Step {
        std::function<int(const MessageBoxRequest&)> answer;
        std::function<void(CDialog&)> drive;
    };
    std::vector<Step> m_steps;
    std::vector<BoxRecord> m_boxes;
    std::vector<UINT> m_dialogs;
};

// Actions on a live dialog, as a person would take them.

// Clicks control `id` (a push button) with the mouse; nothing happens when it
// is disabled, as on screen.
void Click(CWnd& dialog, int id);
// Replaces the text of an edit box or a combo box's field, as pasted: the
// field may refuse it as a whole (a combo field that does not scroll).
void SetText(CWnd& dialog, int id, const char* text);
// Types `text` key by key into the focused control.
void Type(CWnd& dialog, const char* text);
// Presses `key` in the dialog's focused control (the dialog itself when none).
void PressKey(CWnd& dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Moves the focus to control `id`.
void Focus(CWnd& dialog, int id);
// The control that has the focus in the dialog's window, nullptr when none.
QWidget* FocusedWidget(CWnd& dialog);
// The control id of the focused control, 0 when none.
int FocusedId(CWnd& dialog);
// One tick of timer `id`, delivered the way the window timer delivers it.
void Tick(CWnd& dialog, UINT_PTR id = 1);
// Makes the dialog the active window, as a window manager does when it
// appears (a display without one never does).
void Activate(CWnd& dialog);

} // namespace nivora::test
