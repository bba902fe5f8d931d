// Ticks of a real window timer inside the nested loop of a real message box
// that the same timer's handler opened: the original platform delivers them
// there, and the clock relies on it to end a take while a box of its start
// branch is still open.
#include "TestDialog.h"

#include "tests/support/GuiTest.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace fwtest {
namespace {

// Its first tick opens a real message box and stays in the box's loop; the
// ticks that arrive meanwhile are counted by depth. The third nested tick
// kills the timer, as the clock's end branch does, and closes the box, as a
// person clicking OK would.
class CBoxOnTickDlg : public CDialog {
public:
    CBoxOnTickDlg() : CDialog(kTemplate) {}

    int depth = 0;
    int outerTicks = 0;
    int nestedTicks = 0;
    int deepestDepth = 0;
    int boxResult = 0;

protected:
    afx_msg void OnTimer(UINT_PTR id)
    {
        ++depth;
        deepestDepth = std::max(deepestDepth, depth);
        if (depth == 1) {
            ++outerTicks;
            if (outerTicks == 1)
                boxResult = MessageBox("作成の失敗", "error", MB_OK);
        } else {
            ++nestedTicks;
            if (nestedTicks == 3) {
                KillTimer(id);
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    box->accept();
            }
        }
        --depth;
        CDialog::OnTimer(id);
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBoxOnTickDlg, CDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

class NestedTickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The real person: boxes are QMessageBoxes in their own loops.
        nivora::SetUserForTesting(nullptr);
    }
    void TearDown() override
    {
        dlg.DestroyWindow();
        nivora::test::ExpectNoWindowLeft();
    }
    CBoxOnTickDlg dlg;
};

TEST_F(NestedTickTest, TicksReachTheHandlerInsideABoxItsOwnTickOpened)
{
    ASSERT_TRUE(dlg.Create(kTemplate));
    // Should the ticks never come, the box is closed anyway so the test ends.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    rescue.start(10000);
    dlg.SetTimer(1, 20, nullptr);
    nivora::test::RunEventsUntil([&] { return dlg.boxResult != 0; }, std::chrono::seconds(20));
    // Long enough for several more periods: none may come once killed.
    nivora::test::RunEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(dlg.nestedTicks, 3);
    EXPECT_EQ(dlg.deepestDepth, 2);
    EXPECT_EQ(dlg.boxResult, IDOK);
    EXPECT_EQ(dlg.outerTicks, 1);
    EXPECT_FALSE(dlg.IsTimerRunning(1));
}

} // namespace
} // namespace fwtest
