#pragma once
// The top-level widget of a dialog. It turns the window system's close
// request into WM_SYSCOMMAND SC_CLOSE and its paints into WM_PAINT, both
// dispatched through the dialog's message map, opens the window menu at the
// pointer on a right click on its background, and owns the window objects
// of the controls that the program has not bound to objects of its own.
#include "platform/framework/Wnd.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace nivora {

class DialogWidget : public QWidget {
    Q_OBJECT
public:
    DialogWidget(QWidget* owner, Qt::WindowFlags flags);
    ~DialogWidget() override;

    // Keeps `wnd` (the default window object of one control) until the
    // dialog's window is destroyed.
    void Adopt(std::unique_ptr<CWnd> wnd);

protected:
    void closeEvent(QCloseEvent* event) override;
    // A right click on the background opens the window menu where it was.
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::unique_ptr<CWnd>> m_controls;
};

} // namespace nivora
