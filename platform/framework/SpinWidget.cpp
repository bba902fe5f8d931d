/*
 * Implements the up-down control as a widget that draws two bevelled arrow halves. A mouse press
 * on a half, the Up and Down keys in the buddy (with UDS_ARROWKEYS, through an event filter) and
 * the repeat timer all go through Step. Step reads the position back from the buddy and moves it
 * by one. With UDS_SETBUDDYINT it writes the result into the buddy and raises an accessibility
 * value change. Range and position are cut to 16 bits, and the range may run downwards, in which
 * case up moves towards the smaller number.
 */
#include "SpinWidget.h"

#include "Internal.h"
#include "LongWorkWait.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>

#include <algorithm>

namespace nivora {
namespace {

// The first repeat after a press waits this long; Repeat then shortens the interval to kRepeatMs
// for as long as the arrow is held.
constexpr int kFirstRepeatMs = 400;
constexpr int kRepeatMs = 100;

// A plain decimal number, the whole text; nothing for anything else.
std::optional<int> PlainNumber(const QString& text)
{
    bool ok = false;
    // Blanks around the number are allowed; "12a", an empty box or a value beyond int fail and
    // give nothing.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

SpinWidget::SpinWidget(DWORD style, QWidget* parent)
    : QWidget(parent), m_style(style), m_repeat(new QTimer(this))
{
    // Taking no focus leaves keyboard focus in the buddy, where the arrow keys are filtered.
    setFocusPolicy(Qt::NoFocus);
    connect(m_repeat, &QTimer::timeout, this, &SpinWidget::Repeat);
}

void SpinWidget::SetBuddy(QWidget* buddy)
{
    if (m_buddy)
        m_buddy->removeEventFilter(this);
    m_buddy = buddy;
    if (!buddy)
        return;
    buddy->installEventFilter(this);
    // Example: a 100 px wide buddy at x 10 and this control 16 px wide. With UDS_ALIGNRIGHT the
    // buddy narrows to 84 px and the spin sits at x 94. With UDS_ALIGNLEFT the spin takes x 10 and
    // the buddy starts at 26. Both take the buddy's height.
    if (m_style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
        const QRect box = buddy->geometry();
        const int w = width();
        if (m_style & UDS_ALIGNRIGHT) {
            buddy->setGeometry(box.x(), box.y(), box.width() - w, box.height());
            setGeometry(box.x() + box.width() - w, box.y(), w, box.height());
        } else {
            buddy->setGeometry(box.x() + w, box.y(), box.width() - w, box.height());
            setGeometry(box.x(), box.y(), w, box.height());
        }
        // Raised so it is drawn above the buddy's old rectangle it now covers.
        raise();
    }
}

void SpinWidget::SetRange(int lower, int upper)
{
    // Each bound is cut to 16 bits, so 70000 becomes 4464.
    m_lower = static_cast<short>(lower);
    m_upper = static_cast<short>(upper);
}

int SpinWidget::SetPos(int pos)
{
    const int previous = m_pos;
    const int low = std::min(m_lower, m_upper);
    const int high = std::max(m_lower, m_upper);
    // The new position is cut to 16 bits before clamping; with the default 100..0 the bounds are 0
    // and 100 whichever way the range runs.
    m_pos = std::clamp(static_cast<int>(static_cast<short>(pos)), low, high);
    ShowInBuddy();
    return previous;
}

int SpinWidget::Pos()
{
    // Only a line-edit buddy with UDS_SETBUDDYINT is read back; text that is no number or lies
    // outside the range keeps the stored position.
    if (auto* edit = qobject_cast<QLineEdit*>(m_buddy.data()); edit && (m_style & UDS_SETBUDDYINT)) {
        const std::optional<int> typed = PlainNumber(edit->text());
        const int low = std::min(m_lower, m_upper);
        const int high = std::max(m_lower, m_upper);
        if (typed && *typed >= low && *typed <= high)
            m_pos = *typed;
    }
    return m_pos;
}

void SpinWidget::Step(bool up)
{
    if (!isEnabled())
        return;
    const int low = std::min(m_lower, m_upper);
    const int high = std::max(m_lower, m_upper);
    // With the range running downwards, up subtracts: in the default 100..0 at position 5, up
    // gives 4.
    const int delta = (up == (m_upper >= m_lower)) ? 1 : -1;
    int next = Pos() + delta;
    // Example: range 0..10 at 10, stepping up gives 0 with UDS_WRAP and stays at 10 without it.
    if (next > high)
        next = (m_style & UDS_WRAP) ? low : high;
    else if (next < low)
        next = (m_style & UDS_WRAP) ? high : low;
    m_pos = next;
    ShowInBuddy();
}

void SpinWidget::ShowInBuddy()
{
    if (!m_buddy || !(m_style & UDS_SETBUDDYINT))
        return;
    SetWidgetText(m_buddy, QString::number(m_pos));
    // The box is the spin button assistive technology sees.
    QAccessibleValueChangeEvent changed(m_buddy, m_pos);
    QAccessible::updateAccessibility(&changed);
}

void SpinWidget::Repeat()
{
    // Shortened from the first timeout on, so only the first repeat waits the longer time; ticks
    // during a long-work wait are skipped, not queued.
    m_repeat->setInterval(kRepeatMs);
    // A held button steps on its own, but not while the thread waits for
    // long work: a blocking call would have let no step through.
    if (m_pressed != 0 && !nivora::WaitingForLongWork())
        Step(m_pressed > 0);
}

void SpinWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The top half is the up arrow and the bottom half the down arrow; with an odd height the
    // bottom half gets the extra row.
    const int half = height() / 2;
    const QRect halves[2] = { QRect(0, 0, width(), half), QRect(0, half, width(), height() - half) };
    for (int i = 0; i < 2; ++i) {
        QStyleOptionButton panel;
        panel.initFrom(this);
        panel.rect = halves[i];
        // The half whose arrow is held is drawn sunken, the other raised.
        if ((i == 0 && m_pressed > 0) || (i == 1 && m_pressed < 0))
            panel.state |= QStyle::State_Sunken;
        else
            panel.state |= QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &panel, &painter, this);
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = halves[i].adjusted(2, 1, -2, -1);
        style()->drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown,
                               &arrow, &painter, this);
    }
}

void SpinWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    // Same split as paintEvent. The first step happens at once on the press, then the timer takes
    // over.
    m_pressed = event->position().y() < height() / 2 ? 1 : -1;
    Step(m_pressed > 0);
    m_repeat->start(kFirstRepeatMs);
    update();
}

void SpinWidget::mouseReleaseEvent(QMouseEvent*)
{
    // Releasing any button ends the repeat.
    m_pressed = 0;
    m_repeat->stop();
    update();
}

bool SpinWidget::eventFilter(QObject* watched, QEvent* event)
{
    // A handled arrow key returns true, so the buddy never sees it; every other key and event
    // passes on.
    if (watched == m_buddy && event->type() == QEvent::KeyPress && (m_style & UDS_ARROWKEYS)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Up || key == Qt::Key_Down) && isEnabled()) {
            Step(key == Qt::Key_Up);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SpinWidget::changeEvent(QEvent* event)
{
    // Disabling while an arrow is held stops the repeat, so enabling again does not resume
    // stepping.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        m_pressed = 0;
        m_repeat->stop();
    }
    QWidget::changeEvent(event);
}

} // namespace nivora
