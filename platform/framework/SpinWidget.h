#pragma once
// The up-down control's widget: two arrows that step a 16-bit position
// within a range and write it into the buddy box. Behaviour per the
// UDS_* styles it is created with (see CSpinButtonCtrl in Controls.h).
#include "platform/framework/WinDefs.h"

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QTimer;

namespace nivora {

class SpinWidget : public QWidget {
    Q_OBJECT
public:
    SpinWidget(DWORD style, QWidget* parent);

    // Binds `buddy` and, with UDS_ALIGNRIGHT, moves into the right end of the
    // buddy's rectangle, narrowing the buddy by this control's width.
    void SetBuddy(QWidget* buddy);
    QWidget* Buddy() const { return m_buddy.data(); }

    void SetRange(int lower, int upper);
    int Lower() const { return m_lower; }
    int Upper() const { return m_upper; }
    // Clamps into the range and shows it; returns the previous position.
    int SetPos(int pos);
    // The position, after re-reading a valid in-range number from the buddy.
    int Pos();

    // One step towards the upper end (up) or the lower end, wrapping with
    // UDS_WRAP, stopping at the ends otherwise.
    void Step(bool up);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ShowInBuddy();
    void Repeat();

    DWORD m_style;
    QPointer<QWidget> m_buddy;
    int m_lower = 100;  // the original's default range runs from 100 down to 0
    int m_upper = 0;
    int m_pos = 0;
    int m_pressed = 0;  // +1 up arrow held, -1 down arrow held
    QTimer* m_repeat;
};

} // namespace nivora
