// Text of the framework's widgets, and the UTF-8 bridge to Qt strings.
#include "Internal.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>

namespace nivora {

// A null pointer gives a null QString; other text is read as UTF-8.
QString ToQt(LPCSTR text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Gives back UTF-8 bytes, the same encoding ToQt reads.
std::string FromQt(const QString& text)
{
    return text.toUtf8().toStdString();
}

// An HICON is the address of a QIcon, so no conversion takes place.
const QIcon* IconOf(HICON icon)
{
    return reinterpret_cast<const QIcon*>(icon);
}

// The first kind that matches wins, so a top-level QLabel gives its label text, not its window
// title; a child widget of any other kind gives an empty string.
QString WidgetText(const QWidget* widget)
{
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    if (auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (widget && widget->isWindow())
        return widget->windowTitle();
    return QString();
}

// The kinds are checked in the same order as in WidgetText, so a set followed by a get reads back
// the same property; other child widgets ignore the text.
void SetWidgetText(QWidget* widget, const QString& text)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(text);
        edit->setCursorPosition(0);  // the start of a long text shows, as on the original
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        combo->setEditText(text);
        // Only an editable combo box has a line edit whose cursor can be put back to the start.
        if (combo->lineEdit())
            combo->lineEdit()->setCursorPosition(0);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else if (widget && widget->isWindow()) {
        widget->setWindowTitle(text);
    }
}

} // namespace nivora
