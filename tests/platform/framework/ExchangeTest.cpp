// Data exchange through a live dialog: the integer field's failure, text and
// combo fields in both directions.
#include "TestDialog.h"

#include "platform/framework/QtAccess.h"
#include "tests/support/GuiTest.h"

#include <QComboBox>
#include <QLineEdit>

namespace fwtest {
namespace {

using nivora::test::SetText;

// Each test gets a live modeless dialog, created in SetUp and destroyed before the GuiTest
// teardown runs.
class ExchangeTest : public nivora::test::GuiTest {
protected:
    void SetUp() override { ASSERT_TRUE(dlg.Create(kTemplate)); }
    void TearDown() override
    {
        dlg.DestroyWindow();
        GuiTest::TearDown();
    }
    // Reads a control's current window text, which is what a load exchange wrote.
    CString Text(int id)
    {
        CString text;
        dlg.GetDlgItemText(id, text);
        return text;
    }
    CTestDlg dlg;
};

TEST_F(ExchangeTest, LoadDirectionWritesPlainDecimalsAndTexts)
{
    dlg.m_first = -5;
    // INT_MAX is written as plain digits, with no grouping.
    dlg.m_second = 2147483647;
    // Repeated blanks, a backslash and a trailing space go out unchanged.
    dlg.m_text = "a  b\\c ";
    EXPECT_TRUE(dlg.UpdateData(FALSE));
    EXPECT_EQ(Text(kFirst), "-5");
    EXPECT_EQ(Text(kSecond), "2147483647");
    EXPECT_EQ(Text(kText), "a  b\\c ");
}

TEST_F(ExchangeTest, FailingFieldStopsTheExchangeAfterItsMessage)
{
    SetText(dlg, kFirst, " 42 ");
    SetText(dlg, kSecond, "4x");
    SetText(dlg, kText, "new");
    // Queues the answer for the one message box the failing field shows.
    user.Answer(IDOK);
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.m_first, 42);   // before the failing field: read
    EXPECT_EQ(dlg.m_second, 22);  // the failing field and after: kept
    EXPECT_EQ(dlg.m_text, "text");
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].text, "整数を入力してください。");
    EXPECT_EQ(user.Boxes()[0].caption, AfxGetAppName());
    EXPECT_EQ(user.Boxes()[0].type, MB_ICONEXCLAMATION);
    // After the box, focus moves to the failing field and its whole text is selected.
    EXPECT_EQ(nivora::test::FocusedId(dlg), kSecond);
    auto* edit = qobject_cast<QLineEdit*>(nivora::WidgetOf(dlg.GetDlgItem(kSecond)));
    EXPECT_EQ(edit->selectedText(), "4x");
}

TEST_F(ExchangeTest, TextFieldTakesAnyTextUnchanged)
{
    // 10000 characters, with blanks at both ends, come back from the save direction exactly as
    // they were.
    const std::string longText(10000, 'p');
    SetText(dlg, kText, (" " + longText + "\\ ").c_str());
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.m_text, CString(" " + longText + "\\ "));
}

TEST_F(ExchangeTest, ComboSaveTakesTheFieldTextAsTyped)
{
    // Save takes the typed text even though no list item matches it.
    SetText(dlg, kCombo, "44100Hz");
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.m_combo, "44100Hz");
}

struct ComboLoadCase {
    const char* member;
    const char* shown;
    int selected;  // index in the sorted list, CB_ERR for none
};

class ComboLoadTest : public ExchangeTest, public ::testing::WithParamInterface<ComboLoadCase> {};

TEST_P(ComboLoadTest, LoadSelectsTheFirstItemBeginningWithTheText)
{
    auto* combo = dynamic_cast<CComboBox*>(dlg.GetDlgItem(kCombo));
    ASSERT_NE(combo, nullptr);
    // The selection is cleared first, so a selection left over from before cannot pass for the one
    // the load makes.
    combo->SetCurSel(-1);
    // Matching ignores case and looks at prefixes. "c" selects "C" at index 4, and "1" selects
    // "10" at index 0. "100" matches no item, so the field shows "100" as given and nothing is
    // selected.
    dlg.m_combo = GetParam().member;
    dlg.UpdateData(FALSE);
    EXPECT_EQ(Text(kCombo), GetParam().shown);
    EXPECT_EQ(combo->GetCurSel(), GetParam().selected);
}

// The list shows "10", "9", "a", "b", "C".
INSTANTIATE_TEST_SUITE_P(Texts, ComboLoadTest,
                         ::testing::Values(ComboLoadCase{ "c", "C", 4 }, ComboLoadCase{ "B", "b", 3 },
                                           ComboLoadCase{ "1", "10", 0 }, ComboLoadCase{ "9", "9", 1 },
                                           ComboLoadCase{ "x", "x", CB_ERR },
                                           ComboLoadCase{ "100", "100", CB_ERR }));

} // namespace
} // namespace fwtest
