// The folder prompt: template 129 as designed, how it opens over the main
// dialog, its keyboard, and what it hands back for each way of ending it.
#include "platform/framework/QtAccess.h"
#include "tests/support/GuiTest.h"
#include "ui/FolderDlg.h"
#include "ui/RecorderDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <functional>
#include <ostream>
#include <tuple>

namespace {

using nivora::test::Click;
using nivora::test::PressKey;
using nivora::test::SetText;

// Style bits that every control in the layout shares.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// One control as the template should hold it: its id, class name, text, rectangle in dialog units
// and style.
struct Item {
    int id;
    const char* cls;
    const char* text;
    int x, y, w, h;
    DWORD style;
};

// Written out independently of ui/.
const Item kLayout[4] = {
    { 1, "Button", "OK", 143, 7, 37, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP },
    { 2, "Button", "ｷｬﾝｾﾙ", 142, 24, 38, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP },
    { -1, "Static", "保存するフォルダのパスを入力し、OKを押してください。キャンセルを押すと、保存しません。", 7, 7,
      133, 17, kChild | SS_LEFT | WS_GROUP },
    { 1020, "Edit", "", 7, 25, 132, 14, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL },
};

// Converts dialog units to pixels: x by 7/4 and y by 13/8, rounded to the nearest pixel. The
// template's 187×47 becomes 327.25→327 by 76.375→76, the size the open prompt is expected to have.
// OK at (143,7) lands at (250,11).
int Px(int du) { return static_cast<int>(std::lround(du * 7 / 4.0)); }
int Py(int du) { return static_cast<int>(std::lround(du * 13 / 8.0)); }

// Reads the box through the framework's dialog-item call, the same way the dialog code reads it.
std::string FieldText(CWnd& dlg)
{
    CString text;
    dlg.GetDlgItemText(IDC_FOLDER, text);
    return text.str();
}

// The prompt as the save uses it: no parent of its own, the main dialog
// (open, and the application's main window) as its owner.
class FolderPromptTest : public nivora::test::GuiTest {
protected:
    void SetUp() override
    {
        nivora::test::RemoveProfile();
        ASSERT_TRUE(mainDlg.Create(IDD_RECORDER_DIALOG));
        nivora::WidgetOf(&mainDlg)->move(300, 200);  // room on every side for the wider prompt
        // Installed as the main window because the prompt takes its owner from it.
        AfxGetApp()->m_pMainWnd = &mainDlg;
    }
    void TearDown() override
    {
        // Cleared before the dialog is destroyed, so no pointer to a dead window is left behind.
        AfxGetApp()->m_pMainWnd = nullptr;
        mainDlg.DestroyWindow();
        nivora::test::RemoveProfile();
        GuiTest::TearDown();
    }
    CRecorderDlg mainDlg;
};

TEST_F(FolderPromptTest, TemplateHoldsThePromptAsDesigned)
{
    const nivora::DialogTemplate* t = nivora::FindDialogTemplate(IDD_FOLDER_DIALOG);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->style, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
    EXPECT_EQ(t->exStyle, 0u);
    EXPECT_FALSE(t->extended);
    EXPECT_EQ(std::make_tuple(t->x, t->y, t->cx, t->cy), std::make_tuple(0, 0, 187, 47));
    EXPECT_STREQ(t->caption, "正しいパスの入力");
    EXPECT_STREQ(t->faceName, "ＭＳ Ｐゴシック");
    EXPECT_EQ(t->pointSize, 9);
    EXPECT_TRUE(t->init.empty());
    ASSERT_EQ(t->items.size(), 4u);
    // Items are compared in template order. Class names compare without regard to case, and text
    // and style must match exactly.
    for (size_t i = 0; i < 4; ++i) {
        const Item& want = kLayout[i];
        const nivora::DialogItem& have = t->items[i];
        SCOPED_TRACE("item " + std::to_string(i + 1));
        EXPECT_EQ(have.id, want.id);
        EXPECT_STRCASEEQ(have.className, want.cls);
        EXPECT_STREQ(have.text, want.text);
        EXPECT_EQ(std::make_tuple(have.x, have.y, have.cx, have.cy), std::make_tuple(want.x, want.y, want.w, want.h));
        EXPECT_EQ(have.style, want.style);
    }
}

TEST_F(FolderPromptTest, OpensEmptyCentredOverTheDisabledMainDialog)
{
    user.Drive([&](CDialog& dlg) {
        QWidget* window = nivora::WidgetOf(&dlg);
        QWidget* owner = nivora::WidgetOf(&mainDlg);
        EXPECT_EQ(window->parentWidget(), owner);
        EXPECT_FALSE(mainDlg.IsWindowEnabled());
        EXPECT_TRUE(window->isVisible());
        // The prompt's centre must sit within one pixel of the owner's centre, which allows for
        // rounding when the size difference is odd.
        EXPECT_LE(std::abs(window->frameGeometry().center().x() - owner->frameGeometry().center().x()), 1);
        EXPECT_LE(std::abs(window->frameGeometry().center().y() - owner->frameGeometry().center().y()), 1);
        EXPECT_EQ(window->size(), QSize(327, 76));
        // Focus starts on OK, the default button, not in the empty box.
        EXPECT_EQ(nivora::test::FocusedId(dlg), IDOK);
        EXPECT_EQ(FieldText(dlg), "");
        Click(dlg, IDCANCEL);
    });
    CFolderDlg prompt;
    EXPECT_EQ(prompt.DoModal(), IDCANCEL);
    EXPECT_TRUE(mainDlg.IsWindowEnabled());
    // After DoModal returns, the prompt no longer holds a window handle.
    EXPECT_EQ(prompt.m_hWnd, nullptr);
}

TEST_F(FolderPromptTest, ControlsSitAtTheirRectanglesWithTheirTexts)
{
    user.Drive([](CDialog& dlg) {
        QWidget* window = nivora::WidgetOf(&dlg);
        EXPECT_EQ(window->windowTitle().toStdString(), "正しいパスの入力");
        EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        for (int i = 0; i < 4; ++i) {
            const Item& item = kLayout[i];
            SCOPED_TRACE(std::string("item ") + std::to_string(i + 1));
            // ControlAt indexes children in template order, so index i matches kLayout[i]. The
            // static has id -1 and can only be reached this way.
            QWidget* control = nivora::ControlAt(&dlg, i);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->geometry(), QRect(Px(item.x), Py(item.y), Px(item.w), Py(item.h)));
            QString shown;
            if (auto* button = qobject_cast<QPushButton*>(control))
                shown = button->text();
            else if (auto* label = qobject_cast<QLabel*>(control))
                shown = label->text();
            else if (auto* edit = qobject_cast<QLineEdit*>(control))
                shown = edit->text();
            EXPECT_EQ(shown.toStdString(), item.text);
        }
        EXPECT_TRUE(qobject_cast<QPushButton*>(nivora::ControlAt(&dlg, 0))->isDefault());
        EXPECT_FALSE(qobject_cast<QPushButton*>(nivora::ControlAt(&dlg, 1))->isDefault());
        dlg.EndDialog(IDCANCEL);
    });
    CFolderDlg prompt;
    prompt.DoModal();
}

TEST_F(FolderPromptTest, TabGoesFromOkToCancelToTheBoxAndBack)
{
    std::vector<int> order;
    user.Drive([&](CDialog& dlg) {
        // Four Tab presses record four focus stops; the fourth shows that the cycle wraps back to
        // OK.
        for (int i = 0; i < 4; ++i) {
            order.push_back(nivora::test::FocusedId(dlg));
            PressKey(dlg, Qt::Key_Tab);
        }
        dlg.EndDialog(IDCANCEL);
    });
    CFolderDlg prompt;
    prompt.DoModal();
    EXPECT_EQ(order, (std::vector<int>{ IDOK, IDCANCEL, IDC_FOLDER, IDOK }));
}

TEST_F(FolderPromptTest, APromptThatCannotBeCreatedReturnsMinusOneAndNoText)
{
    // Its window already exists, so no modal one can be made from it.
    CFolderDlg prompt;
    ASSERT_TRUE(prompt.Create(IDD_FOLDER_DIALOG));
    prompt.SetDlgItemText(IDC_FOLDER, "/typed");
    // Because DoModal fails, no modal loop runs and the owner is never disabled. m_folder stays
    // empty even though the box holds text.
    EXPECT_EQ(prompt.DoModal(), -1);
    EXPECT_EQ(prompt.m_folder, "");
    EXPECT_TRUE(mainDlg.IsWindowEnabled());
    EXPECT_EQ(user.DialogsRun().size(), 0u);
    prompt.DestroyWindow();
}

// One way of ending the prompt, with the code that DoModal must return and the text that m_folder
// must hold afterwards.
struct EndCase {
    const char* name;
    std::function<void(CDialog&)> action;
    int result;
    const char* folder;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

// Focus goes to the box first, so the typed keys reach it and not the focused OK button.
void TypeIntoTheBox(CDialog& dlg, const char* text)
{
    nivora::test::Focus(dlg, IDC_FOLDER);
    nivora::test::Type(dlg, text);
}

class PromptEndsTest : public FolderPromptTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(PromptEndsTest, HandsBackTheButtonAndTheText)
{
    user.Drive(GetParam().action);
    CFolderDlg prompt;
    EXPECT_EQ(prompt.DoModal(), GetParam().result);
    // m_folder holds the box's text only for the OK cases, and holds it exactly as typed; in every
    // cancel case it stays empty even when the box has text.
    EXPECT_EQ(prompt.m_folder, GetParam().folder);
    EXPECT_TRUE(mainDlg.IsWindowEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PromptEndsTest,
    ::testing::Values(
        EndCase{ "EnterAtOnce", [](CDialog& d) { PressKey(d, Qt::Key_Return); }, IDOK, "" },
        EndCase{ "TypedWithBlanksAndBackslash",
                 [](CDialog& d) {
                     // Leading and trailing blanks and the trailing backslash must all survive
                     // into m_folder unchanged.
                     TypeIntoTheBox(d, "  /tmp/録音 フォルダ\\ ");
                     Click(d, IDOK);
                 },
                 IDOK, "  /tmp/録音 フォルダ\\ " },
        EndCase{ "EnterInTheBox",
                 [](CDialog& d) {
                     TypeIntoTheBox(d, "D:\\rec");
                     // Return pressed inside the box still triggers the default OK button.
                     PressKey(d, Qt::Key_Return);
                 },
                 IDOK, "D:\\rec" },
        EndCase{ "CancelButton",
                 [](CDialog& d) {
                     // The text is set directly rather than typed; either way it is dropped when
                     // the prompt is cancelled.
                     SetText(d, IDC_FOLDER, "/tmp");
                     Click(d, IDCANCEL);
                 },
                 IDCANCEL, "" },
        EndCase{ "Escape",
                 [](CDialog& d) {
                     TypeIntoTheBox(d, "/tmp");
                     PressKey(d, Qt::Key_Escape);
                 },
                 IDCANCEL, "" },
        EndCase{ "CloseBox",
                 [](CDialog& d) {
                     SetText(d, IDC_FOLDER, "/tmp");
                     // Closing from the title bar ends the prompt with IDCANCEL, the same as the
                     // Cancel button.
                     nivora::WidgetOf(&d)->close();
                 },
                 IDCANCEL, "" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
