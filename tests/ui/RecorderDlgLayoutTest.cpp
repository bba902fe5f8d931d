// The main dialog as it opens: template 102 item by item, its pixels, texts,
// styles, tab order, lists and states.
#include "platform/framework/QtAccess.h"
#include "tests/support/GuiTest.h"
#include "ui/RecorderDlg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <set>

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD ED = kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
// UDS_AUTOBUDDY pairs each up-down with the control just before it in template order, which is why
// every up-down in kLayout directly follows its edit. UDS_ALIGNRIGHT puts the up-down inside the
// right edge of that edit and narrows the edit by the up-down's width, which the pixel test below
// reproduces.
constexpr DWORD UD = kChild | UDS_WRAP | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS;
constexpr DWORD GB = kChild | BS_GROUPBOX;
// CBS_SORT makes the lists sort by text, not by number, which ComboListsAreSortedAsText depends
// on.
constexpr DWORD CB = kChild | CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP;
constexpr DWORD ST = kChild | SS_LEFT | WS_GROUP;

// One template entry in dialog units, with -1 as the id for frames and labels that have no ID of
// their own.
struct Item {
    int id;
    const char* cls;
    const char* text;
    int x, y, w, h;
    DWORD style;
};

// The layout the dialog must have, written out independently of ui/.
const Item kLayout[31] = {
    { 1001, "Edit", "", 8, 14, 22, 12, ED },
    { 1013, "msctls_updown32", "Spin1", 20, 14, 9, 11, UD },
    { 1003, "Edit", "", 39, 14, 21, 12, ED },
    { 1014, "msctls_updown32", "Spin2", 50, 15, 9, 9, UD },
    { 1005, "Edit", "", 70, 13, 25, 12, ED },
    { 1015, "msctls_updown32", "Spin3", 80, 14, 9, 10, UD },
    { -1, "Button", "開始時刻", 6, 5, 99, 24, GB },
    { -1, "Button", "終了時刻", 6, 31, 99, 26, GB },
    { 1007, "Edit", "", 8, 42, 22, 12, ED },
    { 1016, "msctls_updown32", "Spin4", 20, 44, 9, 10, UD },
    { 1008, "Edit", "", 39, 42, 21, 12, ED },
    { 1017, "msctls_updown32", "Spin5", 51, 42, 9, 12, UD },
    { 1009, "Edit", "", 72, 42, 23, 12, ED },
    { 1018, "msctls_updown32", "Spin6", 82, 42, 9, 12, UD },
    { -1, "Button", "保存するフォルダのパス", 6, 59, 99, 25, GB },
    { 1020, "Edit", "", 13, 69, 85, 12, ED },
    { -1, "Button", "サンプリングレート(Hz)", 6, 90, 99, 27, GB },
    { 1024, "ComboBox", "", 12, 100, 86, 109, CB | CBS_NOINTEGRALHEIGHT },
    { -1, "Button", "ビット数", 6, 120, 49, 29, GB },
    { -1, "Button", "ｽﾃﾚｵ/ﾓﾉﾗﾙ", 55, 120, 50, 29, GB },
    { 1000, "Button", "予約", 6, 150, 36, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP },
    { 1019, "Button", "停止/中止", 44, 150, 34, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP },
    { 1, "Button", "終了", 80, 150, 25, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP },
    { -1, "Static", "時", 31, 14, 8, 11, ST },
    { -1, "Static", "分", 62, 14, 8, 9, ST },
    { -1, "Static", "秒", 96, 15, 9, 11, ST },
    { -1, "Static", "時", 31, 42, 8, 11, ST },
    { -1, "Static", "分", 62, 41, 8, 9, ST },
    { -1, "Static", "秒", 96, 44, 9, 10, ST },
    { 1028, "ComboBox", "", 10, 130, 40, 47, CB },
    { 1029, "ComboBox", "", 60, 130, 40, 51, CB },
};

int Px(int du) { return static_cast<int>(std::lround(du * 7 / 4.0)); }
int Py(int du) { return static_cast<int>(std::lround(du * 13 / 8.0)); }

// This is an exact, case-sensitive match, so it only holds for the spelling used in kLayout.
bool IsUpDown(const Item& item) { return std::string(item.cls) == "msctls_updown32"; }

// Each test starts with the stored settings removed, so the dialog opens on its defaults, and then
// creates the dialog from its template.
class LayoutTest : public nivora::test::GuiTest {
protected:
    void SetUp() override
    {
        nivora::test::RemoveProfile();
        ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    }
    // The dialog is destroyed before the base teardown runs, so the window is gone before GuiTest
    // cleans up.
    void TearDown() override
    {
        dlg.DestroyWindow();
        GuiTest::TearDown();
    }
    CRecorderDlg dlg;
};

// Checks the template entry by entry and in order, because the order also sets tab order and the
// pairing of up-downs with their edits.
TEST_F(LayoutTest, TemplateHoldsTheDialogAsDesigned)
{
    const nivora::DialogTemplate* t = nivora::FindDialogTemplate(IDD_RECORDER_DIALOG);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->style, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT);
    EXPECT_EQ(t->exStyle, WS_EX_APPWINDOW);
    EXPECT_EQ(std::make_tuple(t->x, t->y, t->cx, t->cy), std::make_tuple(0, 0, 111, 173));
    EXPECT_STREQ(t->caption, "Nivora");
    EXPECT_STREQ(t->faceName, "ＭＳ Ｐゴシック");
    EXPECT_EQ(t->pointSize, 9);
    ASSERT_EQ(t->items.size(), 31u);
    for (size_t i = 0; i < 31; ++i) {
        const Item& want = kLayout[i];
        const nivora::DialogItem& have = t->items[i];
        SCOPED_TRACE("item " + std::to_string(i + 1));
        EXPECT_EQ(have.id, want.id);
        // Class names are compared without regard to case, so "EDIT" and "Edit" would both pass.
        EXPECT_STRCASEEQ(have.className, want.cls);
        EXPECT_STREQ(have.text, want.text);
        EXPECT_EQ(std::make_tuple(have.x, have.y, have.cx, have.cy), std::make_tuple(want.x, want.y, want.w, want.h));
        EXPECT_EQ(have.style, want.style);
    }
}

TEST_F(LayoutTest, EveryControlSitsAtItsTemplateRectangleInPixels)
{
    // Asserted first because Px and Py hard-code 7 and 13; a different font result would make
    // every rectangle below meaningless.
    const nivora::BaseUnits base = nivora::DialogBaseUnits("ＭＳ Ｐゴシック", 9, 400, false);
    ASSERT_EQ(base.x, 7);
    ASSERT_EQ(base.y, 13);
    EXPECT_EQ(nivora::WidgetOf(&dlg)->size(), QSize(194, 281));
    for (int i = 0; i < 31; ++i) {
        const Item& item = kLayout[i];
        SCOPED_TRACE("item " + std::to_string(i + 1) + " " + item.text);
        // Controls are fetched by position, so index i must line up with kLayout[i].
        QWidget* control = nivora::ControlAt(&dlg, i);
        ASSERT_NE(control, nullptr);
        QRect want(Px(item.x), Py(item.y), Px(item.w), Py(item.h));
        // An edit followed by an up-down loses the up-down's width. For item 1 that is Px(22)=39
        // minus Px(9)=16, leaving 23 pixels.
        if (i + 1 < 31 && IsUpDown(kLayout[i + 1]))
            want.setWidth(want.width() - Px(kLayout[i + 1].w));  // narrowed by its up-down
        // The up-down takes the right end of its buddy's original rectangle, and its buddy's y and
        // height rather than its own. For item 2 the x is 14+39-16=37, the y is Py(14)=23 and the
        // height is Py(12)=20.
        if (IsUpDown(item)) {
            const Item& buddy = kLayout[i - 1];
            want = QRect(Px(buddy.x) + Px(buddy.w) - Px(item.w), Py(buddy.y), Px(item.w), Py(buddy.h));
        }
        // The template height of a drop-down combo includes its open list, so only the closed
        // field's natural height is compared.
        if (std::string(item.cls) == "ComboBox")
            want.setHeight(control->sizeHint().height());  // the field; the list drops below
        EXPECT_EQ(control->geometry(), want);
        EXPECT_TRUE(control->isVisible());
        EXPECT_TRUE(control->isEnabled());
    }
}

// Empty texts are skipped. So are up-downs, whose template text is not shown to the user.
TEST_F(LayoutTest, ControlsShowTheirTexts)
{
    for (int i = 0; i < 31; ++i) {
        const Item& item = kLayout[i];
        if (!*item.text || IsUpDown(item))
            continue;
        QWidget* control = nivora::ControlAt(&dlg, i);
        QString shown;
        // Only frames, push buttons and labels reach this point, since the edits and combos have
        // empty template text.
        if (auto* group = qobject_cast<QGroupBox*>(control))
            shown = group->title();
        else if (auto* button = qobject_cast<QPushButton*>(control))
            shown = button->text();
        else if (auto* label = qobject_cast<QLabel*>(control))
            shown = label->text();
        EXPECT_EQ(shown.toStdString(), item.text) << "item " << i + 1;
    }
    CString title;
    dlg.GetWindowText(title);
    // The caption shown is set when the dialog starts and differs from the template's "Nivora".
    EXPECT_EQ(title, "待機中-Nivora");
    EXPECT_TRUE(qobject_cast<QPushButton*>(nivora::WidgetOf(dlg.GetDlgItem(IDC_RESERVE)))->isDefault());
    EXPECT_FALSE(qobject_cast<QPushButton*>(nivora::WidgetOf(dlg.GetDlgItem(IDC_STOP)))->isDefault());
}

TEST_F(LayoutTest, WindowCanBeMinimisedButNeitherMaximisedNorResized)
{
    QWidget* window = nivora::WidgetOf(&dlg);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    const QIcon icon = window->windowIcon();
    EXPECT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
    EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
}

TEST_F(LayoutTest, TabVisitsTheTabStopsInTemplateOrder)
{
    nivora::test::Activate(dlg);
    std::vector<int> order;
    // The focus is recorded before each of the 14 presses, so the last entry shows where focus
    // lands after 13 Tabs. It wraps back to the first stop after the 13 controls that have
    // WS_TABSTOP.
    for (int i = 0; i < 14; ++i) {
        order.push_back(nivora::test::FocusedId(dlg));
        nivora::test::PressKey(dlg, Qt::Key_Tab);
    }
    const std::vector<int> expected{ IDC_START_HOUR, IDC_START_MIN, IDC_START_SEC, IDC_END_HOUR, IDC_END_MIN,
                                     IDC_END_SEC,    IDC_FOLDER,    IDC_RATE,      IDC_RESERVE,  IDC_STOP,
                                     IDOK,           IDC_BITS,      IDC_CHANNELS,  IDC_START_HOUR };
    EXPECT_EQ(order, expected);
}

TEST_F(LayoutTest, FocusStartsInTheStartHourWithItsTextSelected)
{
    EXPECT_EQ(nivora::test::FocusedId(dlg), IDC_START_HOUR);
    auto* edit = qobject_cast<QLineEdit*>(nivora::test::FocusedWidget(dlg));
    ASSERT_NE(edit, nullptr);
    // The start hour shows its default "0", and that text is selected when it takes focus.
    EXPECT_EQ(edit->selectedText(), "0");
}

std::vector<std::string> ListOf(CRecorderDlg& dlg, int id)
{
    // If the id is not a combo, this gives null and the loop never runs, so the function returns
    // an empty list and the comparison fails instead of crashing.
    auto* combo = dynamic_cast<CComboBox*>(dlg.GetDlgItem(id));
    std::vector<std::string> items;
    for (int i = 0; combo && i < combo->GetCount(); ++i) {
        CString text;
        combo->GetLBText(i, text);
        items.push_back(text.str());
    }
    return items;
}

TEST_F(LayoutTest, ComboListsAreSortedAsText)
{
    // These are sorted as strings, so "8000" comes after "48000", and below "8" comes after "16".
    EXPECT_EQ(ListOf(dlg, IDC_RATE), (std::vector<std::string>{ "11025", "12000", "16000", "22050", "24000", "32000",
                                                                "44100", "48000", "8000" }));
    EXPECT_EQ(ListOf(dlg, IDC_BITS), (std::vector<std::string>{ "16", "8" }));
    EXPECT_EQ(ListOf(dlg, IDC_CHANNELS), (std::vector<std::string>{ "ステレオ", "モノラル" }));
}

// The 17 form controls, written out independently of ui/.
const std::set<int> kForm = { 1020, 1013, 1014, 1015, 1016, 1017, 1018, 1001, 1003,
                              1005, 1007, 1008, 1009, 1024, 1028, 1029, 1000 };

// Disabling is done first and then enabling, so both directions are checked, and enabling must
// restore every form control.
TEST_F(LayoutTest, FormControlsSwitchTogetherAndEverythingElseStaysEnabled)
{
    for (bool enable : { false, true }) {
        dlg.EnableForm(enable ? TRUE : FALSE);
        for (int i = 0; i < 31; ++i) {
            // Items with id -1, the Stop button (1019) and the Exit button (1) are not in kForm,
            // so they must stay enabled even after disabling.
            const bool form = kForm.count(kLayout[i].id) != 0;
            SCOPED_TRACE("item " + std::to_string(i + 1) + (enable ? " after enabling" : " after disabling"));
            EXPECT_EQ(nivora::ControlAt(&dlg, i)->isEnabled(), enable || !form);
        }
    }
    // A std::set drops duplicates, so this confirms the 17 ids written above are all distinct.
    EXPECT_EQ(kForm.size(), 17u);
}

} // namespace
