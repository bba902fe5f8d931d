// The controls: the up-down and its buddy, the drop-down combo box, and the
// dialog units behind every control's geometry.
#include "TestDialog.h"

#include "platform/framework/QtAccess.h"
#include "tests/support/GuiTest.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QApplication>

namespace fwtest {
namespace {

// Each test gets a newly created CTestDlg; it is destroyed before the base fixture tears down.
class ControlsTest : public nivora::test::GuiTest {
protected:
    void SetUp() override { ASSERT_TRUE(dlg.Create(kTemplate)); }
    void TearDown() override
    {
        dlg.DestroyWindow();
        GuiTest::TearDown();
    }
    CString Text(int id)
    {
        CString text;
        dlg.GetDlgItemText(id, text);
        return text;
    }
    // Sends a left press and release to the up-down widget at its horizontal centre: 1 px below
    // the top for up, 2 px above the bottom for down. sendEvent delivers both before returning,
    // and the callers read the buddy right after.
    void ClickArrow(bool up)
    {
        QWidget* spin = nivora::WidgetOf(&dlg.m_spin);
        const QPointF at(spin->width() / 2.0, up ? 1.0 : spin->height() - 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, spin->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(spin, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, spin->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(spin, &release);
    }
    CTestDlg dlg;
};

// Range 0..23 wraps both ways: up from 23 gives 0, down from 0 gives 23, and one more down gives
// 22.
TEST_F(ControlsTest, UpDownWrapsAtBothEndsAndWritesItsBuddy)
{
    dlg.m_spin.SetRange(0, 23);
    dlg.m_spin.SetPos(23);
    EXPECT_EQ(Text(kSecond), "23");
    ClickArrow(true);
    EXPECT_EQ(Text(kSecond), "0");
    ClickArrow(false);
    EXPECT_EQ(Text(kSecond), "23");
    ClickArrow(false);
    EXPECT_EQ(Text(kSecond), "22");
}

// Down from 0 wraps to 59, then two ups give 0 and then 1. GetPos agrees with the buddy's text.
TEST_F(ControlsTest, UpAndDownKeysInTheBuddyStepIt)
{
    dlg.m_spin.SetRange(0, 59);
    dlg.m_spin.SetPos(0);
    nivora::test::Focus(dlg, kSecond);
    nivora::test::PressKey(dlg, Qt::Key_Down);
    EXPECT_EQ(Text(kSecond), "59");
    nivora::test::PressKey(dlg, Qt::Key_Up);
    nivora::test::PressKey(dlg, Qt::Key_Up);
    EXPECT_EQ(Text(kSecond), "1");
    EXPECT_EQ(dlg.m_spin.GetPos(), 1);
}

// Neither the key nor the arrow click moves a disabled up-down off 5.
TEST_F(ControlsTest, DisabledUpDownDoesNotStep)
{
    dlg.m_spin.SetRange(0, 59);
    dlg.m_spin.SetPos(5);
    dlg.m_spin.EnableWindow(FALSE);
    nivora::test::Focus(dlg, kSecond);
    nivora::test::PressKey(dlg, Qt::Key_Up);
    ClickArrow(true);
    EXPECT_EQ(Text(kSecond), "5");
}

// A step starts from the number in the buddy: 40 becomes 41. Text that is not a number falls back
// to the last position, so 41 steps to 42.
TEST_F(ControlsTest, StepStartsFromANumberTypedIntoTheBuddy)
{
    dlg.m_spin.SetRange(0, 59);
    dlg.m_spin.SetPos(5);
    nivora::test::SetText(dlg, kSecond, "40");
    ClickArrow(true);
    EXPECT_EQ(Text(kSecond), "41");
    nivora::test::SetText(dlg, kSecond, "abc");  // not a number: the last position counts
    ClickArrow(true);
    EXPECT_EQ(Text(kSecond), "42");
}

struct PosCase {
    int given;
    int shown;
};

class UpDownPosTest : public ControlsTest, public ::testing::WithParamInterface<PosCase> {};

TEST_P(UpDownPosTest, PositionIsSixteenBitsClampedIntoTheRange)
{
    dlg.m_spin.SetRange(0, 59);
    dlg.m_spin.SetPos(GetParam().given);
    EXPECT_EQ(Text(kSecond), CString(std::to_string(GetParam().shown)));
}

// 67 clamps to 59 and -1 to 0. 65536 + 7 keeps its low 16 bits, 7. 65535 is 0xFFFF, which as a
// signed 16-bit value is -1 and so clamps to 0.
INSTANTIATE_TEST_SUITE_P(Positions, UpDownPosTest,
                         ::testing::Values(PosCase{ 0, 0 }, PosCase{ 59, 59 }, PosCase{ 67, 59 }, PosCase{ -1, 0 },
                                           PosCase{ 65536 + 7, 7 }, PosCase{ 65535, 0 }));

// The buddy's template box ends at x 50 + 40 dialog units. The up-down takes the last 9 units of
// that box, and the buddy shrinks so its right edge meets the spinner's left edge, at the same top
// and height.
TEST_F(ControlsTest, UpDownSitsAgainstItsBuddysRightEdgeInsideIt)
{
    const nivora::BaseUnits base = nivora::DialogBaseUnits("ＭＳ Ｐゴシック", 9, 400, false);
    const QRect buddy = nivora::WidgetOf(dlg.GetDlgItem(kSecond))->geometry();
    const QRect spin = nivora::WidgetOf(&dlg.m_spin)->geometry();
    const int boxRight = nivora::DialogUnitsToPixelsX(50, base) + nivora::DialogUnitsToPixelsX(40, base);
    EXPECT_EQ(spin.width(), nivora::DialogUnitsToPixelsX(9, base));
    EXPECT_EQ(spin.x() + spin.width(), boxRight);
    EXPECT_EQ(buddy.x() + buddy.width(), spin.x());
    EXPECT_EQ(spin.y(), buddy.y());
    EXPECT_EQ(spin.height(), buddy.height());
}

// Items sort by text, not by number ("10" before "9"), and without regard to case. "B" therefore
// goes after "b" at index 4, and "0" goes first.
TEST_F(ControlsTest, SortedComboKeepsTextOrderWhateverTheAddingOrder)
{
    auto* combo = dynamic_cast<CComboBox*>(dlg.GetDlgItem(kCombo));
    ASSERT_NE(combo, nullptr);
    std::vector<std::string> items;
    for (int i = 0; i < combo->GetCount(); ++i) {
        CString text;
        combo->GetLBText(i, text);
        items.push_back(text.str());
    }
    EXPECT_EQ(items, (std::vector<std::string>{ "10", "9", "a", "b", "C" }));
    dlg.SetDlgItemText(kCombo, "typed");
    EXPECT_EQ(combo->AddString("B"), 4);  // after the item that differs only in case
    EXPECT_EQ(combo->AddString("0"), 0);
    EXPECT_EQ(Text(kCombo), "typed");     // adding to the list leaves the field alone
}

// Typing stops once the text would grow wider than the line edit, so only part of the 60
// characters is kept. Text set by the program has no such limit.
TEST_F(ControlsTest, ComboFieldStopsTypingAtItsVisibleWidth)
{
    nivora::test::Focus(dlg, kCombo);
    nivora::test::Type(dlg, std::string(60, '8').c_str());
    const CString typed = Text(kCombo);
    EXPECT_GT(typed.GetLength(), 3);
    EXPECT_LT(typed.GetLength(), 60);
    auto* field = qobject_cast<QComboBox*>(nivora::WidgetOf(dlg.GetDlgItem(kCombo)))->lineEdit();
    EXPECT_LE(QFontMetrics(field->font()).horizontalAdvance(field->text()), field->width());
    // What the program sets is not limited.
    dlg.SetDlgItemText(kCombo, std::string(60, '9').c_str());
    EXPECT_EQ(Text(kCombo).GetLength(), 60);
}

// The dialog font gives base units of 7 by 13, and a 160 by 100 dialog-unit dialog sizes from
// them.
TEST_F(ControlsTest, DialogFontGivesBaseUnitsOfSevenByThirteen)
{
    const nivora::BaseUnits base = nivora::DialogBaseUnits("ＭＳ Ｐゴシック", 9, 400, false);
    EXPECT_EQ(base.x, 7);
    EXPECT_EQ(base.y, 13);
    EXPECT_EQ(QFontInfo(nivora::WidgetOf(&dlg)->font()).family(), "IPAPGothic");
    EXPECT_EQ(nivora::WidgetOf(&dlg)->size(), QSize(nivora::DialogUnitsToPixelsX(160, base), nivora::DialogUnitsToPixelsY(100, base)));
}

// X is du × 7 / 4 and Y is du × 13 / 8, rounded to nearest with halves up. For example, 22 × 7 / 4
// = 38.5 gives 39, and 173 × 13 / 8 = 281.125 gives 281.
TEST_F(ControlsTest, DialogUnitsMapAsTheOriginalDoesRoundingToNearest)
{
    const nivora::BaseUnits base{ 7, 13 };
    EXPECT_EQ(nivora::DialogUnitsToPixelsX(9, base), 16);    // 15.75
    EXPECT_EQ(nivora::DialogUnitsToPixelsX(22, base), 39);   // 38.5
    EXPECT_EQ(nivora::DialogUnitsToPixelsY(12, base), 20);   // 19.5
    EXPECT_EQ(nivora::DialogUnitsToPixelsY(14, base), 23);   // 22.75
    EXPECT_EQ(nivora::DialogUnitsToPixelsY(173, base), 281); // 281.125
}

} // namespace
} // namespace fwtest
