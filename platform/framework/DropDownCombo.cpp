/*
 * Builds the editable combo that dialog templates use: typed text is never inserted into the list,
 * and AddString places new items by CompareItems when the style has CBS_SORT. SetDroppedHeight
 * turns the template's list height into a count of visible rows.
 */
#include "DropDownCombo.h"

#include "FieldWidth.h"

#include <QAbstractItemView>
#include <QLineEdit>

#include <algorithm>

namespace nivora {

DropDownCombo::DropDownCombo(DWORD style, QWidget* parent) : QComboBox(parent), m_style(style)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // NoInsert and no completer keep the list exactly as the program filled it; duplicates are
    // allowed so the same text can be added twice.
    setCompleter(nullptr);
    setDuplicatesEnabled(true);
    lineEdit()->setMaxLength(32767);
    if (!(style & CBS_AUTOHSCROLL))
        lineEdit()->setValidator(new FieldWidthValidator(lineEdit()));
}

int DropDownCombo::CompareItems(const QString& a, const QString& b)
{
    // Bytes compare as unsigned and only A to Z is folded, so non-ASCII text sorts by its UTF-8
    // bytes; on a common prefix the shorter text comes first, e.g. "ab" before "AbC".
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    const qsizetype n = std::min(x.size(), y.size());
    const auto fold = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return static_cast<unsigned char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
    };
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char cx = fold(x[i]);
        const unsigned char cy = fold(y[i]);
        if (cx != cy)
            return cx < cy ? -1 : 1;
    }
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

int DropDownCombo::AddString(const QString& text)
{
    int index = count();
    if (m_style & CBS_SORT) {
        index = 0;
        // Using <= puts the new text after any equal items, so equal entries keep the order in
        // which they were added.
        while (index < count() && CompareItems(itemText(index), text) <= 0)
            ++index;
    }
    // Inserting must not change what the field shows.
    const QString shown = currentText();
    insertItem(index, text);
    if (currentText() != shown)
        setEditText(shown);
    return index;
}

void DropDownCombo::SetDroppedHeight(int pixels)
{
    // E.g. 150 pixels with a field 24 high and rows of 18 give 126 / 18 = 7 visible rows; at least
    // one row always shows.
    const int itemHeight = std::max(1, view()->sizeHintForRow(0) > 0 ? view()->sizeHintForRow(0)
                                                                       : fontMetrics().height() + 2);
    setMaxVisibleItems(std::max(1, (pixels - height()) / itemHeight));
}

} // namespace nivora
