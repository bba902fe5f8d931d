/*
 * Gives the Windows control classes their behaviour on the Qt widgets behind them, reached through
 * WidgetOf. Each method does nothing, or returns 0, nullptr or CB_ERR, when the control has no
 * widget of the expected type. Edit positions are handled as byte offsets in UTF-8 and converted
 * to Qt's character positions. Combo methods go through DropDownCombo, and spin methods through
 * SpinWidget.
 */
#include "platform/framework/Controls.h"

#include "DropDownCombo.h"
#include "Internal.h"
#include "SpinWidget.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

template <typename Widget>
Widget* As(const CWnd* wnd)
{
    return qobject_cast<Widget*>(nivora::WidgetOf(wnd));
}

// Byte offsets in UTF-8 text to and from character positions in Qt's text.
int ToCharPos(const QString& text, int bytes)
{
    // A negative byte offset means the end of the text. For "aéb", 3 bytes cover "aé", which is 2
    // characters.
    if (bytes < 0)
        return static_cast<int>(text.size());
    const QByteArray utf8 = text.toUtf8().left(bytes);
    return static_cast<int>(QString::fromUtf8(utf8).size());
}

int ToBytePos(const QString& text, int chars)
{
    // For "aéb", 2 characters encode to 3 bytes.
    return static_cast<int>(text.left(chars).toUtf8().size());
}

} // namespace

UINT CButton::GetButtonStyle() const
{
    const QWidget* widget = nivora::WidgetOf(this);
    // The window style is kept as a widget property, and only its button-type bits are returned.
    return widget ? static_cast<UINT>(widget->property(nivora::kPropStyle).toULongLong() & BS_TYPEMASK) : 0;
}

void CEdit::SetSel(int start, int end, BOOL)
{
    auto* edit = As<QLineEdit>(this);
    if (!edit)
        return;
    const QString text = edit->text();
    // With end at -1 the selection runs to the end of the text, because a negative offset converts
    // to the text's length.
    if (start == -1) {  // the original's "remove the selection"
        edit->deselect();
        return;
    }
    const int from = ToCharPos(text, start);
    const int to = ToCharPos(text, end);
    // When end lies before start, the length is negative and Qt selects backwards.
    edit->setSelection(from, to - from);
}

void CEdit::GetSel(int& start, int& end) const
{
    start = end = 0;
    const auto* edit = As<QLineEdit>(this);
    if (!edit)
        return;
    const QString text = edit->text();
    // With no selection, both ends report the caret position.
    if (!edit->hasSelectedText()) {
        start = end = ToBytePos(text, edit->cursorPosition());
        return;
    }
    start = ToBytePos(text, edit->selectionStart());
    end = ToBytePos(text, edit->selectionEnd());
}

void CEdit::ReplaceSel(LPCSTR text)
{
    // Qt's insert replaces any selection, or else inserts at the caret.
    if (auto* edit = As<QLineEdit>(this))
        edit->insert(nivora::ToQt(text));
}

HICON CStatic::SetIcon(HICON icon)
{
    auto* label = As<QLabel>(this);
    if (!label)
        return nullptr;
    const HICON previous = GetIcon();
    // The handle itself is kept in a property, so GetIcon returns exactly what was set, even a
    // handle with no image. A handle with no image clears the label.
    label->setProperty("nvIcon", QVariant::fromValue(reinterpret_cast<quintptr>(icon)));
    if (const QIcon* image = nivora::IconOf(icon))
        label->setPixmap(image->pixmap(32, 32));
    else
        label->clear();
    return previous;
}

HICON CStatic::GetIcon() const
{
    const auto* label = As<QLabel>(this);
    return label ? reinterpret_cast<HICON>(label->property("nvIcon").value<quintptr>()) : nullptr;
}

int CComboBox::AddString(LPCSTR text)
{
    auto* combo = As<nivora::DropDownCombo>(this);
    return combo ? combo->AddString(nivora::ToQt(text)) : CB_ERR;
}

int CComboBox::DeleteString(UINT index)
{
    auto* combo = As<nivora::DropDownCombo>(this);
    // The index is unsigned, so only the upper bound needs a check.
    if (!combo || static_cast<int>(index) >= combo->count())
        return CB_ERR;
    const QString shown = combo->currentText();
    // Removing an item can change the field's text, so the text shown before the removal is put
    // back. The return value is the number of items left.
    combo->removeItem(static_cast<int>(index));
    combo->setEditText(shown);
    return combo->count();
}

int CComboBox::GetCount() const
{
    const auto* combo = As<nivora::DropDownCombo>(this);
    return combo ? combo->count() : CB_ERR;
}

int CComboBox::GetCurSel() const
{
    const auto* combo = As<nivora::DropDownCombo>(this);
    if (!combo || combo->currentIndex() < 0)
        return CB_ERR;
    // A field edited away from the chosen item no longer shows a selection.
    return combo->currentText() == combo->itemText(combo->currentIndex()) ? combo->currentIndex() : CB_ERR;
}

int CComboBox::SetCurSel(int index)
{
    auto* combo = As<nivora::DropDownCombo>(this);
    if (!combo)
        return CB_ERR;
    // An index out of range, -1 included, clears both the selection and the text and returns
    // CB_ERR.
    if (index < 0 || index >= combo->count()) {
        combo->setCurrentIndex(-1);
        combo->setEditText(QString());
        return CB_ERR;
    }
    combo->setCurrentIndex(index);
    combo->setEditText(combo->itemText(index));
    return index;
}

void CComboBox::GetLBText(int index, CString& text) const
{
    const auto* combo = As<nivora::DropDownCombo>(this);
    text = (combo && index >= 0 && index < combo->count()) ? CString(nivora::FromQt(combo->itemText(index))) : CString();
}

int CComboBox::FindString(int startAfter, LPCSTR prefix) const
{
    const auto* combo = As<nivora::DropDownCombo>(this);
    if (!combo || combo->count() == 0)
        return CB_ERR;
    const QString wanted = nivora::ToQt(prefix);
    const int n = combo->count();
    // The search starts after startAfter and wraps around. With 5 items and startAfter 3, it
    // checks 4, 0, 1, 2 and 3. An out-of-range startAfter starts at 0.
    const int first = (startAfter < 0 || startAfter >= n) ? 0 : startAfter + 1;
    for (int k = 0; k < n; ++k) {
        const int index = (first + k) % n;
        // The prefix match ignores case; an empty prefix matches the first item checked.
        if (combo->itemText(index).startsWith(wanted, Qt::CaseInsensitive))
            return index;
    }
    return CB_ERR;
}

int CComboBox::SelectString(int startAfter, LPCSTR prefix)
{
    const int index = FindString(startAfter, prefix);
    return index == CB_ERR ? CB_ERR : SetCurSel(index);
}

CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy)
{
    auto* spin = As<nivora::SpinWidget>(this);
    if (!spin)
        return nullptr;
    // The old buddy is read before the change, so the previous buddy can be returned.
    CWnd* previous = GetBuddy();
    spin->SetBuddy(nivora::WidgetOf(buddy));
    return previous;
}

CWnd* CSpinButtonCtrl::GetBuddy() const
{
    const auto* spin = As<nivora::SpinWidget>(this);
    return spin ? nivora::WndOf(spin->Buddy()) : nullptr;
}

void CSpinButtonCtrl::SetRange(int lower, int upper)
{
    if (auto* spin = As<nivora::SpinWidget>(this))
        spin->SetRange(lower, upper);
}

int CSpinButtonCtrl::SetPos(int pos)
{
    auto* spin = As<nivora::SpinWidget>(this);
    return spin ? spin->SetPos(pos) : 0;
}

int CSpinButtonCtrl::GetPos() const
{
    auto* spin = As<nivora::SpinWidget>(this);
    return spin ? spin->Pos() : 0;
}
