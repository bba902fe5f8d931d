// Modal runs, ends, keyboard and help routing of the framework's dialogs.
#include "TestDialog.h"

#include "platform/framework/QtAccess.h"
#include "tests/support/GuiTest.h"

#include <QLineEdit>
#include <QScreen>
#include <QWidget>

namespace fwtest {
namespace {

using nivora::test::Click;
using nivora::test::Focus;
using nivora::test::PressKey;

class DialogTest : public nivora::test::GuiTest {};

TEST_F(DialogTest, ModalRunEndsWithTheCodeOfTheButton)
{
    // The step is queued before DoModal and runs once the dialog is live. Clicking IDOK ends the
    // run, so DoModal returns that button's code, and the template id is recorded once in
    // DialogsRun.
    user.Drive([](CDialog& dlg) { Click(dlg, IDOK); });
    CTestDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // After DoModal returns, the window handle is already cleared, so the end of a modal run also
    // destroys its window.
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(user.DialogsRun(), std::vector<UINT>{ kTemplate });
}

TEST_F(DialogTest, DialogIsLiveVisibleAndFocusedOnItsFirstTabStop)
{
    user.Drive([](CDialog& dlg) {
        QWidget* window = nivora::WidgetOf(&dlg);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        // On entry, focus lands on the first tab stop, and that edit's whole text "11" is
        // selected.
        EXPECT_EQ(nivora::test::FocusedId(dlg), kFirst);
        auto* edit = qobject_cast<QLineEdit*>(nivora::test::FocusedWidget(dlg));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->selectedText(), "11");
        CString caption;
        dlg.GetWindowText(caption);
        EXPECT_EQ(caption, "Test");
        // Each step must end the dialog itself; otherwise DoModal would not return.
        dlg.EndDialog(IDOK);
    });
    CTestDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(DialogTest, MissingTemplateGivesMinusOneWithoutWindow)
{
    // 4242 names no template, so DoModal fails at once with -1 and records no run. That is why no
    // step is queued here.
    CTestDlg dlg(4242);
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_TRUE(user.DialogsRun().empty());
}

// One row of the key routing table. The focus is set, then the key is pressed, and the handler log
// and end code are compared.
struct KeyCase {
    const char* name;
    int focus;            // control focused before the key
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::vector<std::string> log;  // what reached the handlers
    int end;              // the end code, 0 when still open
};

class DialogKeyTest : public nivora::test::GuiTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeyTest, KeyReachesTheRightHandler)
{
    const KeyCase& c = GetParam();
    std::vector<std::string> log;
    int end = 0;
    // The step copies the handler log and end code into locals before anything else can end the
    // dialog, because the asserts run after DoModal returns.
    user.Drive([&](CDialog& base) {
        auto& dlg = static_cast<CTestDlg&>(base);
        Focus(dlg, c.focus);
        PressKey(dlg, c.key, c.modifiers);
        log = dlg.m_log;
        end = dlg.HasEnded() ? dlg.GetEndCode() : 0;
        // IDCANCEL is sent only when the key left the dialog open, so every case finishes its
        // modal run. It comes after the log was copied, so its "cancel" never shows in the
        // compared log.
        if (!dlg.HasEnded())
            dlg.EndDialog(IDCANCEL);
    });
    CTestDlg dlg;
    dlg.DoModal();
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(end, c.end);
}

// Enter in an edit or combo clicks the default button ("go") and leaves the dialog open. Enter on
// a focused push button clicks that button instead. Enter on IDOK ends with IDOK and logs nothing.
// Escape cancels from any field, and a letter reaches no handler.
INSTANTIATE_TEST_SUITE_P(
    Keys, DialogKeyTest,
    ::testing::Values(
        KeyCase{ "EnterInEditClicksDefault", kFirst, Qt::Key_Return, Qt::NoModifier, { "go" }, 0 },
        KeyCase{ "KeypadEnter", kText, Qt::Key_Enter, Qt::NoModifier, { "go" }, 0 },
        KeyCase{ "EnterInComboField", kCombo, Qt::Key_Return, Qt::NoModifier, { "go" }, 0 },
        KeyCase{ "EnterOnFocusedButton", kOther, Qt::Key_Return, Qt::NoModifier, { "other" }, 0 },
        KeyCase{ "EnterOnOk", IDOK, Qt::Key_Return, Qt::NoModifier, {}, IDOK },
        KeyCase{ "Escape", kFirst, Qt::Key_Escape, Qt::NoModifier, { "cancel" }, IDCANCEL },
        KeyCase{ "EscapeInCombo", kCombo, Qt::Key_Escape, Qt::NoModifier, { "cancel" }, IDCANCEL },
        KeyCase{ "LetterDoesNothing", kFirst, Qt::Key_A, Qt::NoModifier, {}, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, EnterDoesNothingWhileTheDefaultButtonIsDisabled)
{
    std::vector<std::string> log;
    user.Drive([&](CDialog& base) {
        auto& dlg = static_cast<CTestDlg&>(base);
        // With kGo disabled, Enter finds no default button to click: nothing is logged and the
        // dialog stays open.
        dlg.GetDlgItem(kGo)->EnableWindow(FALSE);
        PressKey(dlg, Qt::Key_Return);
        log = dlg.m_log;
        EXPECT_FALSE(dlg.HasEnded());
        dlg.EndDialog(IDOK);
    });
    CTestDlg dlg;
    dlg.DoModal();
    EXPECT_TRUE(log.empty());
}

TEST_F(DialogTest, DisabledButtonTakesNoClick)
{
    std::vector<std::string> log;
    user.Drive([&](CDialog& dlg) {
        // The click on a disabled button does not end the run. DoModal returning IDOK shows that
        // only the step's own EndDialog did.
        Click(dlg, kDisabled);
        EXPECT_FALSE(dlg.HasEnded());
        dlg.EndDialog(IDOK);
    });
    CTestDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(DialogTest, CloseBoxGoesThroughTheSystemCommandToCancel)
{
    // Closing the top-level widget acts like the close box. The run ends with IDCANCEL and
    // "cancel" is logged, the same handler Escape reaches.
    user.Drive([](CDialog& dlg) { nivora::WidgetOf(&dlg)->close(); });
    CTestDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_log, std::vector<std::string>{ "cancel" });
}

TEST_F(DialogTest, TabFollowsTheTemplateOrderOfTabStops)
{
    std::vector<int> order;
    user.Drive([&](CDialog& dlg) {
        // Focus is recorded before each of eight Tab presses, so the list holds the starting stop
        // plus the stops reached by the first seven presses.
        for (int i = 0; i < 8; ++i) {
            order.push_back(nivora::test::FocusedId(dlg));
            PressKey(dlg, Qt::Key_Tab);
        }
        dlg.EndDialog(IDOK);
    });
    CTestDlg dlg;
    dlg.DoModal();
    // The disabled button is skipped; after the last tab stop comes the first.
    EXPECT_EQ(order, (std::vector<int>{ kFirst, kSecond, kText, kCombo, kGo, kOther, IDOK, IDCANCEL }));
}

TEST_F(DialogTest, NestedModalDisablesItsOwnerAndReturnsToIt)
{
    CTestDlg outer;
    bool ownerEnabledInside = true;
    // Steps apply to modal runs in the order they were queued. This first one drives the outer run
    // and opens the inner dialog from it. inner.DoModal blocks inside this step until the second
    // step's Enter ends it with IDOK; after that the owner must be enabled again.
    user.Drive([&](CDialog& dlg) {
        CTestDlg inner(kNestedTemplate, &dlg);
        EXPECT_EQ(inner.DoModal(), IDOK);
        EXPECT_TRUE(dlg.IsWindowEnabled());
        dlg.EndDialog(IDCANCEL);
    });
    user.Drive([&](CDialog& inner) {
        EXPECT_EQ(CDialog::GetRunningModal(), &inner);
        // The owner's state is recorded here and checked after the run, because it is only
        // disabled while the inner run lasts.
        ownerEnabledInside = outer.IsWindowEnabled();
        // The inner window's parent is the widget of the owner passed to its constructor.
        EXPECT_EQ(nivora::WidgetOf(&inner)->parentWidget(), nivora::WidgetOf(&outer));
        PressKey(inner, Qt::Key_Return);
    });
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    EXPECT_FALSE(ownerEnabledInside);
}

TEST_F(DialogTest, MainWindowOwnsDialogsWithoutParentAndIsForgottenWhenItEnds)
{
    CTestDlg main;
    AfxGetApp()->m_pMainWnd = &main;
    user.Drive([&](CDialog& dlg) {
        // This dialog has no parent. The inner step is queued before child.DoModal, so it drives
        // that run, and it finds the main window's widget as parent.
        CTestDlg child(kNestedTemplate);
        user.Drive([&](CDialog& inner) {
            EXPECT_EQ(nivora::WidgetOf(&inner)->parentWidget(), nivora::WidgetOf(&dlg));
            inner.EndDialog(IDOK);
        });
        child.DoModal();
        dlg.EndDialog(IDOK);
    });
    main.DoModal();
    // Once the main window's modal run ends, the app's main window pointer is reset to null.
    EXPECT_EQ(AfxGetApp()->m_pMainWnd, nullptr);
}

TEST_F(DialogTest, FailedExchangeKeepsTheDialogOpenOnOk)
{
    user.Drive([](CDialog& dlg) {
        // "x" makes the exchange on OK fail: the one message box is answered by the queued IDOK,
        // and the dialog stays open. The second OK with "5" succeeds and stores 5.
        nivora::test::SetText(dlg, kFirst, "x");
        Click(dlg, IDOK);
        EXPECT_FALSE(dlg.HasEnded());
        nivora::test::SetText(dlg, kFirst, "5");
        Click(dlg, IDOK);
    });
    user.Answer(IDOK);
    CTestDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_first, 5);
    ASSERT_EQ(user.Boxes().size(), 1u);
}

} // namespace
} // namespace fwtest

namespace fwtest {
namespace {

class CentringTest : public nivora::test::GuiTest {};

TEST_F(CentringTest, ModalDialogCentresOverItsOwner)
{
    CTestDlg owner;
    // The owner is created modeless so it has a window that can be moved, and it is destroyed at
    // the end.
    ASSERT_TRUE(owner.Create(kTemplate));
    QWidget* ownerWindow = nivora::WidgetOf(&owner);
    ownerWindow->move(40, 30);
    user.Drive([&](CDialog& dlg) {
        const QRect outer = ownerWindow->frameGeometry();
        const QRect inner = nivora::WidgetOf(&dlg)->frameGeometry();
        // A difference of one pixel between the centres is allowed, because QRect centres are
        // whole pixels and two sizes that differ by an odd amount cannot share a centre exactly.
        EXPECT_LE(std::abs(inner.center().x() - outer.center().x()), 1);
        EXPECT_LE(std::abs(inner.center().y() - outer.center().y()), 1);
        dlg.EndDialog(IDOK);
    });
    CTestDlg inner(kNestedTemplate, &owner);
    inner.DoModal();
    owner.DestroyWindow();
}

TEST_F(CentringTest, OwnerMinimisedOrAbsentMeansTheWorkAreasCentre)
{
    CTestDlg owner;
    ASSERT_TRUE(owner.Create(kTemplate));
    nivora::WidgetOf(&owner)->move(0, 0);
    nivora::WidgetOf(&owner)->showMinimized();
    // Two modal runs are made, one with the minimised owner and one with no owner. Each needs its
    // own step, so Drive is queued inside the loop before each DoModal.
    for (CWnd* parent : { static_cast<CWnd*>(&owner), static_cast<CWnd*>(nullptr) }) {
        user.Drive([](CDialog& dlg) {
            QWidget* window = nivora::WidgetOf(&dlg);
            // availableGeometry is the screen's work area, without the areas the window manager
            // reserves.
            const QRect work = window->screen()->availableGeometry();
            EXPECT_LE(std::abs(window->frameGeometry().center().x() - work.center().x()), 1);
            EXPECT_LE(std::abs(window->frameGeometry().center().y() - work.center().y()), 1);
            dlg.EndDialog(IDOK);
        });
        CTestDlg inner(kNestedTemplate, parent);
        inner.DoModal();
    }
    owner.DestroyWindow();
}

TEST_F(CentringTest, CentringKeepsTheWindowInsideTheWorkArea)
{
    CTestDlg owner;
    ASSERT_TRUE(owner.Create(kNestedTemplate));
    QWidget* ownerWindow = nivora::WidgetOf(&owner);
    const QRect work = ownerWindow->screen()->availableGeometry();
    // The owner's top-left sits 20 px inside the work area's bottom-right corner. Centring over it
    // would push most of the dialog off screen, so the placed frame must be pulled wholly back
    // inside.
    ownerWindow->move(work.right() - 20, work.bottom() - 20);  // mostly off the screen
    user.Drive([&](CDialog& dlg) {
        const QRect placed = nivora::WidgetOf(&dlg)->frameGeometry();
        EXPECT_TRUE(work.contains(placed)) << placed.x() << "," << placed.y();
        dlg.EndDialog(IDOK);
    });
    CTestDlg inner(kTemplate, &owner);
    inner.DoModal();
    owner.DestroyWindow();
}

} // namespace
} // namespace fwtest
