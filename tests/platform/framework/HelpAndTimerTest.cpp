// F1 and help routing; window timers.
#include "TestDialog.h"

#include "platform/framework/QtAccess.h"
#include "tests/support/GuiTest.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace fwtest {
namespace {

// Help requests are recorded through the observer instead of launching help, so tests can check
// each request's command, data and file.
class HelpTest : public nivora::test::GuiTest {
protected:
    void SetUp() override
    {
        nivora::SetHelpObserverForTesting([this](const nivora::HelpRequest& r) { requests.push_back(r); });
    }
    std::vector<nivora::HelpRequest> requests;
};

TEST_F(HelpTest, F1AsksForTheFocusedDialogsTopicAndReportsTheFailure)
{
    user.Drive([](CDialog& dlg) {
        nivora::test::PressKey(dlg, Qt::Key_F1);
        EXPECT_FALSE(dlg.HasEnded());
        dlg.EndDialog(IDOK);
    });
    // Queues IDOK for the one box that follows the request; that box is owned by the dialog.
    user.Answer(IDOK);
    CTestDlg dlg;
    dlg.DoModal();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, HELP_CONTEXT);
    // The data is the focused dialog's template id plus the fixed offset 0x20000.
    EXPECT_EQ(requests[0].data, 0x20000u + kTemplate);
    EXPECT_EQ(requests[0].helpFile, AfxGetApp()->m_pszHelpFilePath);
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].text, "ﾍﾙﾌﾟの起動に失敗しました。");
    EXPECT_EQ(user.Boxes()[0].caption, AfxGetAppName());
    EXPECT_EQ(user.Boxes()[0].type, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(user.Boxes()[0].owner, &dlg);
}

TEST_F(HelpTest, F1InANestedDialogAsksForThatDialogsTopic)
{
    CTestDlg outer;
    AfxGetApp()->m_pMainWnd = &outer;
    // The outer dialog is the main window, yet F1 pressed in the inner dialog asks for the inner
    // template's topic.
    user.Drive([](CDialog& dlg) {
        CTestDlg inner(kNestedTemplate, &dlg);
        inner.DoModal();
        dlg.EndDialog(IDOK);
    });
    user.Drive([](CDialog& inner) {
        nivora::test::PressKey(inner, Qt::Key_F1);
        inner.EndDialog(IDOK);
    });
    user.Answer(IDOK);
    outer.DoModal();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].data, 0x20000u + kNestedTemplate);
}

TEST_F(HelpTest, F1WithShiftCtrlOrAltDoesNothing)
{
    user.Drive([](CDialog& dlg) {
        // Each modifier is held on its own for a separate F1 press. None of these presses gives a
        // request or a box.
        for (Qt::KeyboardModifier held : { Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier })
            nivora::test::PressKey(dlg, Qt::Key_F1, held);
        dlg.EndDialog(IDOK);
    });
    CTestDlg dlg;
    dlg.DoModal();
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(user.Boxes().empty());
}

class TimerTest : public nivora::test::GuiTest {
protected:
    void TearDown() override
    {
        dlg.DestroyWindow();
        GuiTest::TearDown();
    }
    CTestDlg dlg;
};

TEST_F(TimerTest, RealTimerDeliversTicksThroughTheMessageMap)
{
    ASSERT_TRUE(dlg.Create(kTemplate));
    // On success, SetTimer returns the id it was given.
    EXPECT_EQ(dlg.SetTimer(7, 20, nullptr), 7u);
    EXPECT_TRUE(dlg.IsTimerRunning(7));
    EXPECT_EQ(dlg.GetTimerElapse(7), 20u);
    QElapsedTimer waited;
    waited.start();
    // Each round waits up to 50 ms for events, with 10 s in all. Two ticks are needed to show that
    // the timer repeats.
    while (dlg.m_log.size() < 2 && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_GE(dlg.m_log.size(), 2u);
    EXPECT_EQ(dlg.m_log[0], "timer 7");
    EXPECT_TRUE(dlg.KillTimer(7));
    EXPECT_FALSE(dlg.IsTimerRunning(7));
    // A second KillTimer fails because the id is no longer running.
    EXPECT_FALSE(dlg.KillTimer(7));
}

TEST_F(TimerTest, SettingAnIdAgainRestartsTheSameTimer)
{
    ASSERT_TRUE(dlg.Create(kTemplate));
    // Setting id 1 again replaces its period instead of adding a second timer, so one KillTimer
    // stops it.
    dlg.SetTimer(1, 999, nullptr);
    dlg.SetTimer(1, 500, nullptr);
    EXPECT_EQ(dlg.GetTimerElapse(1), 500u);
    EXPECT_TRUE(dlg.KillTimer(1));
    EXPECT_FALSE(dlg.IsTimerRunning(1));
}

TEST_F(TimerTest, NoWindowNoTimer)
{
    // Before Create there is no window: SetTimer returns 0 and nothing runs.
    EXPECT_EQ(dlg.SetTimer(1, 999, nullptr), 0u);
    EXPECT_FALSE(dlg.IsTimerRunning(1));
}

TEST_F(TimerTest, TimerDiesWithItsWindow)
{
    ASSERT_TRUE(dlg.Create(kTemplate));
    dlg.SetTimer(1, 999, nullptr);
    // Destroying the window stops its timers without any KillTimer.
    dlg.DestroyWindow();
    EXPECT_FALSE(dlg.IsTimerRunning(1));
}

} // namespace
} // namespace fwtest
