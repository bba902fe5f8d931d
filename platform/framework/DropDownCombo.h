#pragma once
// The drop-down combo box's widget (CBS_DROPDOWN): an editable field over a
// list. The list never takes typed text by itself, and with CBS_SORT new
// items go to their sorted place.
#include "platform/framework/WinDefs.h"

#include <QComboBox>

namespace nivora {

class DropDownCombo : public QComboBox {
    Q_OBJECT
public:
    DropDownCombo(DWORD style, QWidget* parent);

    // Adds `text` (at its sorted place with CBS_SORT, else at the end);
    // returns its index.
    int AddString(const QString& text);

    // Sizes the list shown below the field to about `pixels`.
    void SetDroppedHeight(int pixels);

    // The original's list order: case-insensitive for ASCII letters, then byte
    // order of the UTF-8 text.
    static int CompareItems(const QString& a, const QString& b);

private:
    DWORD m_style;
};

} // namespace nivora
