// The product's side of the user seam: real message boxes and real nested
// loops, answered by events queued before they open.
#include "TestDialog.h"

#include "platform/framework/QtAccess.h"
#include "tests/support/GuiTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace fwtest {
namespace {

// Fixture shared by the box and modal tests; after each one, no framework window may still be
// open.
class RealUserTest : public ::testing::Test {
protected:
    void TearDown() override { nivora::test::ExpectNoWindowLeft(); }

    // Runs `act` on the modal window once the nested loop that shows it runs.
    static void WhenModalOpens(std::function<void(QWidget*)> act)
    {
        // A zero-delay single shot fires only when an event loop next runs, which is the nested
        // loop of the box or dialog the test then opens, so activeModalWidget is by then that
        // window.
        QTimer::singleShot(0, [act] { act(QApplication::activeModalWidget()); });
    }
};

// One message box style: the type flags passed in, the icon and button texts the box must show,
// which of those texts to press, and the result that must come back.
struct BoxCase {
    UINT type;
    QMessageBox::Icon icon;
    std::vector<std::string> buttons;
    int clicked;  // index of the button pressed
    int result;
};

class RealBoxTest : public RealUserTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(RealBoxTest, BoxShowsIconTextAndButtonsAndReturnsTheChoice)
{
    const BoxCase& c = GetParam();
    std::vector<std::string> buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::string text;
    std::string caption;
    // Runs while AfxMessageBox below is still blocked in the box's loop, so the locals it fills by
    // reference are alive.
    WhenModalOpens([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        icon = box->icon();
        text = box->text().toStdString();
        caption = box->windowTitle().toStdString();
        for (QAbstractButton* button : box->buttons())
            buttons.push_back(button->text().toStdString());
        // Sorted on both sides, so the test does not depend on the order in which the box lays out
        // its buttons.
        std::sort(buttons.begin(), buttons.end());
        for (QAbstractButton* button : box->buttons()) {
            // Presses the button whose text is c.buttons[c.clicked]; for the second Yes/No case,
            // index 1 picks "いいえ(&N)" and IDNO must come back.
            if (button->text().toStdString() == c.buttons[static_cast<size_t>(c.clicked)])
                button->click();
        }
    });
    EXPECT_EQ(AfxMessageBox("ここまでを保存しますか?\n<b>", c.type), c.result);
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(text, "ここまでを保存しますか?\n<b>");
    EXPECT_EQ(caption, AfxGetAppName());
    std::vector<std::string> want = c.buttons;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(buttons, want);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, RealBoxTest,
    ::testing::Values(BoxCase{ MB_OK, QMessageBox::NoIcon, { "OK" }, 0, IDOK },
                      BoxCase{ MB_OK | MB_ICONERROR, QMessageBox::Critical, { "OK" }, 0, IDOK },
                      BoxCase{ MB_OK | MB_ICONWARNING, QMessageBox::Warning, { "OK" }, 0, IDOK },
                      BoxCase{ MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, { "はい(&Y)", "いいえ(&N)" }, 0, IDYES },
                      BoxCase{ MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, { "はい(&Y)", "いいえ(&N)" }, 1, IDNO },
                      BoxCase{ MB_OKCANCEL, QMessageBox::NoIcon, { "OK", "キャンセル" }, 1, IDCANCEL }));

TEST_F(RealUserTest, ModalDialogRunsANestedLoopUntilItEnds)
{
    WhenModalOpens([](QWidget* modal) {
        CWnd* dlg = nivora::WndOf(modal);
        ASSERT_NE(dlg, nullptr);
        // OnGo logs "go" and leaves the dialog open; only the IDOK click ends DoModal with IDOK.
        nivora::test::Click(*dlg, kGo);  // handled, the dialog stays
        nivora::test::Click(*dlg, IDOK);
    });
    CTestDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_log, std::vector<std::string>{ "go" });
}

TEST_F(RealUserTest, TicksArriveWhileABoxIsOpen)
{
    CTestDlg dlg;
    ASSERT_TRUE(dlg.Create(kTemplate));
    dlg.SetTimer(1, 10, nullptr);
    // Close the box only once the dialog's timer has ticked inside its loop.
    QTimer poll;
    // Clicks only once m_log holds an entry. MessageBox below has not returned by then, so the
    // timer tick must have been handled inside the box's loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!dlg.m_log.empty())
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->buttons().front()->click();
    });
    poll.start(5);
    EXPECT_EQ(dlg.MessageBox("wait", "caption", MB_OK), IDOK);
    ASSERT_FALSE(dlg.m_log.empty());
    EXPECT_EQ(dlg.m_log.front(), "timer 1");
    // Destroyed before TearDown checks that no window is left.
    dlg.DestroyWindow();
}

} // namespace
} // namespace fwtest
