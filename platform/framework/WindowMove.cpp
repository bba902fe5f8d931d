// Moving a window by keyboard and mouse, as the window menu's "移動" entry
// asks. While the move goes on it has the keyboard and the mouse to itself.
#include "SystemMenu.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace nivora {
namespace {

// Declared ahead so that Current can name the type.
class WindowMover;

// The move going on, nullptr when none.
QPointer<WindowMover>& Current()
{
    // A QPointer, so the slot turns null by itself once the mover has been deleted, and
    // IsWindowMoving then reads false.
    static QPointer<WindowMover> current;
    return current;
}

class WindowMover : public QObject {
public:
    // Parented to the application rather than to the window. The filter on the whole application,
    // together with the grabs, makes every event pass through eventFilter first.
    explicit WindowMover(QWidget* window) : QObject(qApp), m_window(window), m_start(window->pos())
    {
        qApp->installEventFilter(this);
        window->grabKeyboard();
        window->grabMouse(Qt::SizeAllCursor);
    }

protected:
    // Input is swallowed (true) so no widget sees keys or clicks during the move; other events
    // pass on.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The window has been destroyed mid-move, so the move ends without putting anything back.
        if (!m_window) {
            Finish(false);
            return false;
        }
        switch (event->type()) {
        case QEvent::KeyPress:
            OnKey(static_cast<QKeyEvent*>(event)->key());
            return true;
        case QEvent::KeyRelease:
        // Releases and shortcut overrides are swallowed too, so no widget gets a stray release and
        // no shortcut fires.
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonRelease:
            return true;
        case QEvent::MouseMove:
            Follow(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            return true;
        // Any press ends the move where the window stands, and the click itself is not delivered.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            Finish(false);
            return true;
        case QEvent::WindowDeactivate:
        // Only deactivation or hiding of the moved window ends the move; these events still pass
        // on.
        case QEvent::Hide:
            if (watched == m_window)
                Finish(false);
            return false;
        default:
            return false;
        }
    }

private:
    void OnKey(int key)
    {
        switch (key) {
        case Qt::Key_Left: Shift(QPoint(-kMoveStep, 0)); break;
        case Qt::Key_Right: Shift(QPoint(kMoveStep, 0)); break;
        case Qt::Key_Up: Shift(QPoint(0, -kMoveStep)); break;
        case Qt::Key_Down: Shift(QPoint(0, kMoveStep)); break;
        case Qt::Key_Return:
        case Qt::Key_Enter: Finish(false); break;
        case Qt::Key_Escape: Finish(true); break;
        default: break;
        }
    }

    // The move is relative to the window's present position.
    void Shift(QPoint by) { m_window->move(m_window->pos() + by); }

    // The first movement only tells where the mouse is; the window follows
    // every movement after it.
    void Follow(QPoint global)
    {
        // For example, the mouse at (100,100) and then at (110,95) moves the window by (10,-5) on
        // the second call.
        if (m_haveMouse)
            Shift(global - m_lastMouse);
        m_lastMouse = global;
        m_haveMouse = true;
    }

    // Runs at most once, guarded by m_finished. It is deleted later because Finish runs from
    // within this object's own eventFilter.
    void Finish(bool putBack)
    {
        if (m_finished)
            return;
        m_finished = true;
        // Current is cleared only if it still names this mover.
        if (Current() == this)
            Current() = nullptr;
        qApp->removeEventFilter(this);
        if (m_window) {
            if (putBack)
                m_window->move(m_start);
            m_window->releaseMouse();
            m_window->releaseKeyboard();
        }
        deleteLater();
    }

    QPointer<QWidget> m_window;
    QPoint m_start;
    QPoint m_lastMouse;
    bool m_haveMouse = false;
    bool m_finished = false;
};

} // namespace

// A null, child, minimised or maximised window, or a move already under way, makes this a no-op.
void BeginWindowMove(QWidget* window)
{
    if (!window || !window->isWindow() || window->isMinimized() || window->isMaximized() || IsWindowMoving())
        return;
    // The mover lives until Finish deletes it.
    Current() = new WindowMover(window);
}

bool IsWindowMoving()
{
    return Current() != nullptr;
}

} // namespace nivora
