// Accessible names of a dialog's boxes, derived from the template's own
// texts and geometry: the frames around them and the labels beside them.
#include "Accessibility.h"

#include "DialogWidget.h"
#include "DropDownCombo.h"
#include "Internal.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <map>
#include <vector>

namespace nivora {
namespace {

enum class Kind { Field, Label, Frame, Other };

struct Control {
    QWidget* widget;
    Kind kind;
    int index;  // place in the template
    QRect rect;
    QString text;
    const Control* frame = nullptr;  // the innermost frame around it
};

Kind KindOf(QWidget* widget)
{
    if (qobject_cast<QLineEdit*>(widget) || qobject_cast<DropDownCombo*>(widget))
        return Kind::Field;
    if (qobject_cast<QGroupBox*>(widget))
        return Kind::Frame;
    if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().trimmed().isEmpty())
        return Kind::Label;
    return Kind::Other;
}

// The innermost frame whose rectangle holds the centre of `control`.
const Control* FrameAround(const Control& control, const std::vector<Control>& all)
{
    const Control* best = nullptr;
    for (const Control& frame : all) {
        if (frame.kind != Kind::Frame || &frame == &control || !frame.rect.contains(control.rect.center()))
            continue;
        const auto area = [](const QRect& r) { return static_cast<long long>(r.width()) * r.height(); };
        if (!best || area(frame.rect) < area(best->rect))
            best = &frame;
    }
    return best;
}

bool SameRow(const Control& a, const Control& b)
{
    return a.rect.top() <= b.rect.bottom() && b.rect.top() <= a.rect.bottom();
}

// The label that goes with each field on the rows of the dialog.
std::map<const Control*, const Control*> LabelsOnRows(const std::vector<Control>& all)
{
    std::map<const Control*, const Control*> labels;
    for (const Control& field : all) {
        if (field.kind != Kind::Field)
            continue;
        std::vector<const Control*> row;
        for (const Control& other : all) {
            if ((other.kind == Kind::Field || other.kind == Kind::Label) && other.frame == field.frame &&
                SameRow(field, other))
                row.push_back(&other);
        }
        std::sort(row.begin(), row.end(), [](const Control* a, const Control* b) { return a->rect.x() < b->rect.x(); });
        const auto at = std::find(row.begin(), row.end(), &field);
        if (row.front()->kind == Kind::Label) {
            // "label [box] label [box]": the label just before the box.
            if (at != row.begin() && (*(at - 1))->kind == Kind::Label)
                labels[&field] = *(at - 1);
        } else if (at + 1 != row.end() && (*(at + 1))->kind == Kind::Label) {
            // "[box] unit [box] unit": the label just after the box.
            labels[&field] = *(at + 1);
        }
    }
    return labels;
}

// `text` without its access-key marks ("&&" stays one "&").
QString WithoutAccessKeys(const QString& text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        else if (text[i] == u'&')
            continue;
        plain += text[i];
    }
    return plain;
}

} // namespace


void NameControlsFromTemplate(DialogWidget* window)
{
    std::vector<Control> all;
    for (QObject* child : window->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || !widget->property(kPropIndex).isValid())
            continue;
        all.push_back({ widget, KindOf(widget), widget->property(kPropIndex).toInt(), widget->geometry(),
                        WithoutAccessKeys(WidgetText(widget)).simplified() });
    }
    std::sort(all.begin(), all.end(), [](const Control& a, const Control& b) { return a.index < b.index; });
    for (Control& control : all)
        control.frame = FrameAround(control, all);
    const std::map<const Control*, const Control*> rowLabels = LabelsOnRows(all);
    for (size_t i = 0; i < all.size(); ++i) {
        const Control& field = all[i];
        if (field.kind != Kind::Field || !field.widget->accessibleName().isEmpty())
            continue;
        const Control* label = nullptr;
        if (const auto found = rowLabels.find(&field); found != rowLabels.end())
            label = found->second;
        else if (i > 0 && all[i - 1].kind == Kind::Label && all[i - 1].frame == field.frame)
            label = &all[i - 1];  // the label the template puts before the box
        QStringList parts;
        if (field.frame && !field.frame->text.isEmpty())
            parts << field.frame->text;
        if (label)
            parts << label->text;
        if (!parts.isEmpty())
            field.widget->setAccessibleName(parts.join(u' '));
    }
}

} // namespace nivora
