// The accessible side of the framework's widgets. Qt describes its own
// widgets well, but a dialog window here is a plain QWidget (announced as a
// mere filler), the up-down is our own widget, and Qt names an editable
// combo box after its text on this platform; these interfaces say what
// each one is.
#include "Accessibility.h"

#include "DialogWidget.h"
#include "DropDownCombo.h"
#include "Internal.h"
#include "SpinWidget.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>
#include <optional>

namespace nivora {
namespace {

// The up-down bound to `edit`, if any.
SpinWidget* UpDownOf(const QWidget* edit)
{
    QWidget* parent = edit ? edit->parentWidget() : nullptr;
    if (!parent)
        return nullptr;
    for (SpinWidget* spin : parent->findChildren<SpinWidget*>(Qt::FindDirectChildrenOnly)) {
        if (spin->Buddy() == edit)
            return spin;
    }
    return nullptr;
}

// A dialog window: the dialog role, its title as its name, and its controls
// in template order as its children. The up-downs are left out: each one is
// part of its box.
class DialogAccessible : public QAccessibleWidget {
public:
    explicit DialogAccessible(QWidget* dialog) : QAccessibleWidget(dialog, QAccessible::Dialog) {}

    int childCount() const override { return static_cast<int>(Children().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const std::vector<QWidget*> children = Children();
        if (index < 0 || index >= static_cast<int>(children.size()))
            return nullptr;
        return QAccessible::queryAccessibleInterface(children[static_cast<size_t>(index)]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || !child->object())
            return -1;
        const std::vector<QWidget*> children = Children();
        const auto at = std::find(children.begin(), children.end(), child->object());
        return at == children.end() ? -1 : static_cast<int>(at - children.begin());
    }

    // The control on top at a point (screen coordinates); a point on an
    // up-down's arrows is on its box.
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
        QWidget* hit = widget()->childAt(local);
        while (hit && hit->parentWidget() != widget())
            hit = hit->parentWidget();
        if (auto* spin = qobject_cast<SpinWidget*>(hit))
            hit = spin->Buddy();
        return hit && !hit->isWindow() ? QAccessible::queryAccessibleInterface(hit) : nullptr;
    }

private:
    std::vector<QWidget*> Children() const
    {
        std::vector<QWidget*> children;
        for (QObject* object : widget()->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (child && !child->isWindow() && !qobject_cast<QMenu*>(child) && !qobject_cast<SpinWidget*>(child))
                children.push_back(child);
        }
        // The stacking order puts the frames first; the template's order is
        // the order a person reads and tabs through.
        std::stable_sort(children.begin(), children.end(), [](QWidget* a, QWidget* b) {
            const QVariant x = a->property(kPropIndex);
            const QVariant y = b->property(kPropIndex);
            return x.isValid() && (!y.isValid() || x.toInt() < y.toInt());
        });
        return children;
    }
};

// An up-down: no object of its own for assistive technology; its box
// carries its value and range.
class UpDownAccessible : public QAccessibleWidget {
public:
    explicit UpDownAccessible(QWidget* spin) : QAccessibleWidget(spin, QAccessible::Client) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.focusable = false;
        return state;
    }
};

// An edit box of a dialog: editable text, and with an up-down a spin button
// whose value is the box's number within the up-down's range.
class EditAccessible : public QAccessibleWidget,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface,
                       public QAccessibleValueInterface {
public:
    explicit EditAccessible(QWidget* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    QAccessible::Role role() const override
    {
        return UpDownOf(widget()) ? QAccessible::SpinBox : QAccessible::EditableText;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return Edit()->text();
        return QAccessibleWidget::text(t);
    }

    void setText(QAccessible::Text t, const QString& text) override
    {
        if (t == QAccessible::Value && !Edit()->isReadOnly())
            Edit()->setText(text);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (Edit()->isReadOnly())
            state.readOnly = true;
        else
            state.editable = true;
        state.selectableText = true;
        return state;
    }

    // The box and its arrows, as the template placed the box.
    QRect rect() const override
    {
        QRect r = QAccessibleWidget::rect();
        if (SpinWidget* spin = UpDownOf(widget()); spin && spin->isVisible())
            r = r.united(QRect(spin->mapToGlobal(QPoint(0, 0)), spin->size()));
        return r;
    }

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        switch (t) {
        case QAccessible::TextInterface: return static_cast<QAccessibleTextInterface*>(this);
        case QAccessible::EditableTextInterface: return static_cast<QAccessibleEditableTextInterface*>(this);
        case QAccessible::ValueInterface:
            return UpDownOf(widget()) ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
        default: return QAccessibleWidget::interface_cast(t);
        }
    }

    // Text.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && Edit()->hasSelectedText()) {
            *startOffset = Edit()->selectionStart();
            *endOffset = Edit()->selectionEnd();
        }
    }
    int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            Edit()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            Edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return Edit()->cursorPosition(); }
    void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        if (startOffset > endOffset)
            return QString();
        return Edit()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Edit()->text().size()); }

    // Where the character at `offset` is drawn, in screen coordinates: its
    // advance from the text's start, shifted as far as the text is
    // scrolled, which the cursor's drawn place tells.
    QRect characterRect(int offset) const override
    {
        const QString text = Edit()->text();
        if (offset < 0 || offset >= text.size())
            return QRect();
        const QFontMetrics metrics = Edit()->fontMetrics();
        const QRect cursor = Edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int shift = cursor.x() - metrics.horizontalAdvance(text.left(Edit()->cursorPosition()));
        const int x = shift + metrics.horizontalAdvance(text.left(offset));
        const QRect local(x, cursor.y(), metrics.horizontalAdvance(text.mid(offset, 1)), cursor.height());
        return QRect(Edit()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        Edit()->setCursorPosition(endIndex);
        Edit()->setCursorPosition(startIndex);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

    // Editable text.
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        if (Edit()->isReadOnly() || startOffset < 0 || endOffset < startOffset)
            return;
        QString changed = Edit()->text();
        changed.replace(startOffset, endOffset - startOffset, text);
        Edit()->setText(changed);
    }

    // Value: the box's number while it holds one, else the up-down's
    // position, which the next step starts from.
    QVariant currentValue() const override
    {
        SpinWidget* spin = UpDownOf(widget());
        bool ok = false;
        const int typed = Edit()->text().trimmed().toInt(&ok, 10);
        if (ok)
            return typed;
        return spin ? QVariant(spin->Pos()) : QVariant();
    }
    void setCurrentValue(const QVariant& value) override
    {
        SpinWidget* spin = UpDownOf(widget());
        if (spin && spin->isEnabled() && widget()->isEnabled())
            spin->SetPos(value.toInt());
    }
    QVariant maximumValue() const override
    {
        SpinWidget* spin = UpDownOf(widget());
        return spin ? QVariant(std::max(spin->Lower(), spin->Upper())) : QVariant();
    }
    QVariant minimumValue() const override
    {
        SpinWidget* spin = UpDownOf(widget());
        return spin ? QVariant(std::min(spin->Lower(), spin->Upper())) : QVariant();
    }
    QVariant minimumStepSize() const override { return 1; }

private:
    QLineEdit* Edit() const { return static_cast<QLineEdit*>(widget()); }
};

// A drop-down combo box: named by what it is (its accessible name), with
// its field's text as its value; its list and its field are its children.
class ComboAccessible : public QAccessibleWidget {
public:
    explicit ComboAccessible(QWidget* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return Combo()->currentText();
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return Combo()->lineEdit() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(Combo()->view());
        if (index == 1 && Combo()->lineEdit())
            return QAccessible::queryAccessibleInterface(Combo()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        if (child->object() == Combo()->view())
            return 0;
        if (Combo()->lineEdit() && child->object() == Combo()->lineEdit())
            return 1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        QLineEdit* field = Combo()->lineEdit();
        if (field && QRect(field->mapToGlobal(QPoint(0, 0)), field->size()).contains(x, y))
            return child(1);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        return { QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction() };
    }
    void doAction(const QString& actionName) override
    {
        if (actionName != QAccessibleActionInterface::showMenuAction() &&
            actionName != QAccessibleActionInterface::pressAction())
            return;
        if (Combo()->view()->isVisible())
            Combo()->hidePopup();
        else
            Combo()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* FrameworkWidgets(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String(DialogWidget::staticMetaObject.className()))
        return new DialogAccessible(widget);
    if (className == QLatin1String(DropDownCombo::staticMetaObject.className()))
        return new ComboAccessible(widget);
    if (className == QLatin1String(SpinWidget::staticMetaObject.className()))
        return new UpDownAccessible(widget);
    if (className == QLatin1String("QLineEdit") && qobject_cast<DialogWidget*>(widget->parentWidget()))
        return new EditAccessible(widget);
    return nullptr;
}

} // namespace

void InstallAccessibility()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    // Asked before Qt's own factory, which was installed with the application.
    QAccessible::installFactory(FrameworkWidgets);
}

} // namespace nivora
