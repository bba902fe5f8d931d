/*
 * Constructing a ScriptedUser installs it through SetUserForTesting; the framework then hands it
 * each message box and modal dialog, and both take steps from the front of the one queue that
 * Answer, AnswerWith and Drive fill. Each box and dialog is recorded. The free functions act on a
 * live dialog's Qt widgets, found by control id or by focus.
 */
#include "tests/support/ScriptedUser.h"

#include "platform/framework/QtAccess.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace nivora::test {
namespace {

// Fallback answer for an unscripted box: the first button of its set, so MB_YESNOCANCEL gives
// IDYES and any type not listed gives IDOK.
int FirstButton(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
    }
}

QWidget* Control(CWnd& dialog, int id)
{
    CWnd* item = dialog.GetDlgItem(id);
    // A missing control fails the test without stopping it; the lookup still goes on to WidgetOf.
    EXPECT_NE(item, nullptr) << "the dialog has no control " << id;
    return nivora::WidgetOf(item);
}

QLineEdit* FieldOf(QWidget* control)
{
    // For a combo box the field is its line edit, present only when the combo is editable.
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit;
    auto* combo = qobject_cast<QComboBox*>(control);
    return combo ? combo->lineEdit() : nullptr;
}

} // namespace

ScriptedUser::ScriptedUser()
{
    nivora::SetUserForTesting(this);
}

ScriptedUser::~ScriptedUser()
{
    nivora::SetUserForTesting(nullptr);
    EXPECT_EQ(m_steps.size(), 0u) << "scripted steps left over: the program asked less than the script expected";
}

ScriptedUser& ScriptedUser::Answer(int id)
{
    return AnswerWith([id](const MessageBoxRequest&) { return id; });
}

ScriptedUser& ScriptedUser::AnswerWith(std::function<int(const MessageBoxRequest&)> answer)
{
    m_steps.push_back(Step{ std::move(answer), nullptr });
    return *this;
}

ScriptedUser& ScriptedUser::Drive(std::function<void(CDialog&)> action)
{
    m_steps.push_back(Step{ nullptr, std::move(action) });
    return *this;
}

int ScriptedUser::AnswerMessageBox(const MessageBoxRequest& box)
{
    // The record is reached by index, not reference: the answer may raise further boxes that grow
    // m_boxes before this answer is filled in.
    const size_t index = m_boxes.size();
    m_boxes.push_back(BoxRecord{ box.owner, box.text.str(), box.caption.str(), box.type, 0 });
    int answer = 0;
    // A drive step at the front stays queued, and this box fails.
    if (!m_steps.empty() && m_steps.front().answer) {
        // The step is copied and removed before it runs, so a box raised while answering takes the
        // following step.
        const Step step = m_steps.front();
        m_steps.erase(m_steps.begin());
        answer = step.answer(box);
    } else {
        ADD_FAILURE() << "unscripted message box \"" << box.text.str() << "\" captioned \"" << box.caption.str()
                      << "\"";
        answer = FirstButton(box.type);
    }
    m_boxes[index].answer = answer;
    return answer;
}

void ScriptedUser::RunModalDialog(CDialog& dialog)
{
    m_dialogs.push_back(dialog.GetTemplateId());
    if (m_steps.empty() || !m_steps.front().drive) {
        ADD_FAILURE() << "unscripted modal dialog " << dialog.GetTemplateId();
        dialog.EndDialog(IDCANCEL);
        return;
    }
    const Step step = m_steps.front();
    m_steps.erase(m_steps.begin());
    // Activated before driving, as a window manager would on a real display.
    Activate(dialog);
    step.drive(dialog);
    EXPECT_TRUE(dialog.HasEnded()) << "the script left dialog " << dialog.GetTemplateId() << " open";
}

void Click(CWnd& dialog, int id)
{
    if (auto* button = qobject_cast<QAbstractButton*>(Control(dialog, id)))
        button->click();
    else
        ADD_FAILURE() << "control " << id << " is not a button";
}

void SetText(CWnd& dialog, int id, const char* text)
{
    QLineEdit* field = FieldOf(Control(dialog, id));
    ASSERT_NE(field, nullptr) << "control " << id << " has no text field";
    // Selecting all and inserting replaces the text in one edit, so the field's own limits accept
    // or refuse it whole.
    field->selectAll();
    field->insert(QString::fromUtf8(text));
}

void Type(CWnd& dialog, const char* text)
{
    QWidget* target = FocusedWidget(dialog);
    ASSERT_NE(target, nullptr) << "no control has the focus";
    for (const QChar ch : QString::fromUtf8(text)) {
        // Key code 0 with the character as text: each event carries a character, not a physical
        // key.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &release);
    }
}

void PressKey(CWnd& dialog, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWidget* target = FocusedWidget(dialog);
    if (!target)
        target = nivora::WidgetOf(&dialog);
    ASSERT_NE(target, nullptr);
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    // The press may have ended the dialog and destroyed its controls.
    if ((target = FocusedWidget(dialog))) {
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(target, &release);
    }
}

void Focus(CWnd& dialog, int id)
{
    if (QWidget* control = Control(dialog, id))
        control->setFocus(Qt::OtherFocusReason);
}

QWidget* FocusedWidget(CWnd& dialog)
{
    QWidget* window = nivora::WidgetOf(&dialog);
    return window ? window->focusWidget() : nullptr;
}

int FocusedId(CWnd& dialog)
{
    QWidget* window = nivora::WidgetOf(&dialog);
    // Walks up from the focused widget to the nearest one with an nvId property, stopping at the
    // dialog's window, so a control's inner child reports the control's id.
    for (QWidget* widget = FocusedWidget(dialog); widget && widget != window; widget = widget->parentWidget()) {
        if (widget->property("nvId").isValid())
            return widget->property("nvId").toInt();
    }
    return 0;
}

void Tick(CWnd& dialog, UINT_PTR id)
{
    // Sent synchronously, with the timer id as wParam, like a window timer's tick.
    dialog.SendMessage(WM_TIMER, id, 0);
}

void Activate(CWnd& dialog)
{
    if (QWidget* window = nivora::WidgetOf(&dialog))
        QApplication::setActiveWindow(window);
}

} // namespace nivora::test
