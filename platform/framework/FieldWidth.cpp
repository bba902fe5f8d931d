#include "FieldWidth.h"

#include <QFontMetrics>
#include <QLineEdit>

namespace nivora {
namespace {

// QLineEdit keeps this margin on each side of its text, and the caret
// needs one pixel after the last character.
constexpr int kInnerMargin = 2;
constexpr int kCaretWidth = 1;

} // namespace

FieldWidthValidator::FieldWidthValidator(QLineEdit* field) : QValidator(field), m_field(field) {}

QValidator::State FieldWidthValidator::validate(QString& input, int&) const
{
    const QMargins margins = m_field->textMargins();
    const int visible = m_field->contentsRect().width() - margins.left() - margins.right()
        - 2 * kInnerMargin - kCaretWidth;
    const int needed = QFontMetrics(m_field->font()).horizontalAdvance(input);
    return needed <= visible ? Acceptable : Invalid;
}

} // namespace nivora
