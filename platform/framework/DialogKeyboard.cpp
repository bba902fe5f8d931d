// The dialog keyboard: Enter, Esc, F1, Alt+Space and F10 (the window menu)
// and Shift+F10 (the focused box's context menu) in any dialog of the
// program.
// Installed once on the application, so it sees a key before the focused
// control does.
#include "Internal.h"
#include "Accessibility.h"
#include "QtTranslations.h"
#include "platform/framework/WinApp.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPushButton>

namespace nivora {
namespace {

// The control of `dialog` that `widget` is part of (a combo box for its
// inner field), nullptr for the dialog window itself.
QWidget* ControlOf(QWidget* widget, QWidget* window)
{
    for (; widget && widget != window; widget = widget->parentWidget()) {
        if (widget->property(kPropId).isValid())
            return widget;
    }
    return nullptr;
}

QPushButton* DefaultButton(QWidget* window)
{
    for (QPushButton* button : window->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
        if (button->isDefault())
            return button;
    }
    return nullptr;
}

void PressEnter(CWnd& dialog, QWidget* window, QWidget* focused)
{
    if (auto* button = qobject_cast<QPushButton*>(ControlOf(focused, window))) {
        SendCommand(dialog, button->property(kPropId).toInt(), BN_CLICKED, button);
        return;
    }
    QPushButton* byDefault = DefaultButton(window);
    if (!byDefault) {
        SendCommand(dialog, IDOK, BN_CLICKED, nullptr);
        return;
    }
    if (byDefault->isEnabled())
        SendCommand(dialog, byDefault->property(kPropId).toInt(), BN_CLICKED, byDefault);
}

// Shift+F10 asks the focused control for its own context menu, as the
// Menu key does, at the text cursor (the control's middle without one).
void OpenContextMenu(QWidget* focused)
{
    if (!focused || !focused->isEnabled())
        return;
    const QPoint at = focused->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, focused->mapToGlobal(at), Qt::ShiftModifier);
    QApplication::sendEvent(focused, &event);
}

class DialogKeyboard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* window = widget->window();
        auto* dialog = dynamic_cast<CDialog*>(WndOf(window));
        if (!dialog)
            return false;
        if (dialog->HasEnded())
            return true;  // ended, waiting for its run to return: takes no more input
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers held = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (held & Qt::AltModifier)
                return false;
            PressEnter(*dialog, window, widget);
            return true;
        case Qt::Key_Escape:
            SendCommand(*dialog, IDCANCEL, BN_CLICKED, nullptr);
            return true;
        case Qt::Key_Space:
            if (held != Qt::AltModifier)
                return false;
            dialog->SendMessage(WM_SYSCOMMAND, SC_KEYMENU, ' ');
            return true;
        case Qt::Key_F10:
            // Window managers keep Alt+Space for their own menu; F10, the
            // key for a window's menu when it has no menu bar, reaches the
            // window menu under any of them.
            if (held == Qt::NoModifier) {
                dialog->SendMessage(WM_SYSCOMMAND, SC_KEYMENU, 0);
                return true;
            }
            if (held == Qt::ShiftModifier) {
                OpenContextMenu(widget);
                return true;
            }
            return false;
        case Qt::Key_F1:
            if (held == Qt::NoModifier) {
                CWnd* target = AfxGetMainWnd() && AfxGetMainWnd()->m_hWnd ? AfxGetMainWnd() : dialog;
                target->SendMessage(WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
            }
            return true;
        default:
            return false;
        }
    }
};

} // namespace

void EnsureDialogSupport()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    InstallFontSubstitutions();
    InstallQtTranslations();
    InstallAccessibility();
    qApp->installEventFilter(new DialogKeyboard(qApp));
}

} // namespace nivora
