#pragma once
// A one-line field that does not scroll: typing (or pasting) stops when the
// text would no longer fit the field's visible width. Text set by the
// program is not limited.
#include <QValidator>

class QLineEdit;

namespace nivora {

class FieldWidthValidator : public QValidator {
    Q_OBJECT
public:
    explicit FieldWidthValidator(QLineEdit* field);
    State validate(QString& input, int& pos) const override;

private:
    QLineEdit* m_field;
};

} // namespace nivora
