// The dialogs as a screen reader finds them through Qt's accessibility
// interfaces: every control's role, name and value, the window menu's
// entries, and the keys that reach the menus.
#include "platform/framework/QtAccess.h"
#include "platform/framework/SystemMenu.h"
#include "tests/support/GuiTest.h"
#include "ui/AboutDlg.h"
#include "ui/FolderDlg.h"
#include "ui/RecorderDlg.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include <map>
#include <ostream>

namespace {

// Maps a Qt accessibility role to the word that the expected lists below use. A role missing from
// the table reads as "other", so an unexpected role makes an expectation fail instead of matching
// by chance.
const char* RoleName(QAccessible::Role role)
{
    // Built once, on the first call. Only the roles that these dialogs and menus expose are
    // listed.
    static const std::map<QAccessible::Role, const char*> names = {
        { QAccessible::Dialog, "dialog" },         { QAccessible::SpinBox, "spin button" },
        { QAccessible::EditableText, "text" },     { QAccessible::ComboBox, "combo box" },
        { QAccessible::Button, "push button" },    { QAccessible::Grouping, "grouping" },
        { QAccessible::StaticText, "label" },      { QAccessible::Graphic, "image" },
        { QAccessible::AlertMessage, "alert" },    { QAccessible::PopupMenu, "menu" },
        { QAccessible::MenuItem, "menu item" },    { QAccessible::Separator, "separator" },
        { QAccessible::Client, "filler" },
    };
    const auto found = names.find(role);
    return found == names.end() ? "other" : found->second;
}

// One object as assistive technology reads it.
struct Seen {
    std::string role;
    std::string name;
    std::string value;  // the text of a box, a combo's field
    std::string range = "";  // "min..max" of a spin button, else ""

    // The defaulted comparison covers all four fields, so a spin button's range must match as well
    // as its name and value. Entries written with three values compare against an empty range.
    bool operator==(const Seen&) const = default;
};

// Prints a Seen in the same brace form that the expected lists use, leaving out an empty range. A
// failing EXPECT_EQ then shows text that can be copied back into a list.
std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    out << "{ \"" << s.role << "\", \"" << s.name << "\", \"" << s.value << "\"";
    if (!s.range.empty())
        out << ", \"" << s.range << "\"";
    return out << " }";
}

// Reads the role, name and value from the interface. For objects with a value interface, such as
// spin buttons, it also records "min..max" and checks that the numeric value agrees with the text
// value. A start-hour box holding 7, for example, gives range "0..23" and value "7".
Seen Read(QAccessibleInterface* object)
{
    Seen seen{ RoleName(object->role()), object->text(QAccessible::Name).toStdString(),
               object->text(QAccessible::Value).toStdString(), "" };
    if (QAccessibleValueInterface* value = object->valueInterface()) {
        seen.range = value->minimumValue().toString().toStdString() + ".." +
                     value->maximumValue().toString().toStdString();
        // Streaming seen into the failure message names the object whose two values disagreed.
        EXPECT_EQ(value->currentValue().toString().toStdString(), seen.value) << seen;
    }
    return seen;
}

// Queries the widget behind the framework window, so the interface is the one Qt builds for that
// widget.
QAccessibleInterface* Accessible(CWnd& wnd)
{
    return QAccessible::queryAccessibleInterface(nivora::WidgetOf(&wnd));
}

// Reads each direct child in index order and checks that the tree agrees both ways: the child's
// index and its parent's object must lead back to this parent. A null child records a failure and
// is skipped, so the returned list comes out short and any whole-list comparison fails too.
std::vector<Seen> Children(QAccessibleInterface* parent)
{
    std::vector<Seen> seen;
    for (int i = 0; i < parent->childCount(); ++i) {
        QAccessibleInterface* child = parent->child(i);
        EXPECT_NE(child, nullptr);
        if (!child)
            continue;
        EXPECT_EQ(parent->indexOfChild(child), i);
        EXPECT_EQ(child->parent()->object(), parent->object()) << Read(child);
        seen.push_back(Read(child));
    }
    return seen;
}

// Each test starts and ends with no stored profile, so the dialogs read their defaults unless the
// test writes one.
class AccessibilityTest : public nivora::test::GuiTest {
protected:
    void SetUp() override { nivora::test::RemoveProfile(); }
    void TearDown() override
    {
        // Cleared because several tests point the main window at a dialog on their own stack, and
        // that dialog is gone once the test body ends.
        AfxGetApp()->m_pMainWnd = nullptr;
        nivora::test::RemoveProfile();
        GuiTest::TearDown();
    }
};

TEST_F(AccessibilityTest, TheMainDialogNamesEveryControlAfterItsFrameAndUnit)
{
    // With this profile the start boxes read 7, 30 and 5 and the end boxes read 23, 59 and 59, as
    // the list below expects. Matching values therefore show that the profile reached the spin
    // buttons.
    nivora::test::WriteProfileBytes("[Pelnaro_Section]\r\nstart=73005\r\nend=235959\r\n");
    CRecorderDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    QAccessibleInterface* dialog = Accessible(dlg);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Read(dialog), (Seen{ "dialog", "待機中-Nivora", "" }));

    // The order is the accessible child order, not the visual one: frames, boxes, buttons, the six
    // unit labels, and then the last two combos. Each time box is named by its frame plus its
    // unit, for example "開始時刻 時".
    const std::vector<Seen> expected = {
        { "spin button", "開始時刻 時", "7", "0..23" },
        { "spin button", "開始時刻 分", "30", "0..59" },
        { "spin button", "開始時刻 秒", "5", "0..59" },
        { "grouping", "開始時刻", "" },
        { "grouping", "終了時刻", "" },
        { "spin button", "終了時刻 時", "23", "0..23" },
        { "spin button", "終了時刻 分", "59", "0..59" },
        { "spin button", "終了時刻 秒", "59", "0..59" },
        { "grouping", "保存するフォルダのパス", "" },
        { "text", "保存するフォルダのパス", "c:\\" },
        { "grouping", "サンプリングレート(Hz)", "" },
        { "combo box", "サンプリングレート(Hz)", "11025" },
        { "grouping", "ビット数", "" },
        { "grouping", "ｽﾃﾚｵ/ﾓﾉﾗﾙ", "" },
        { "push button", "予約", "" },
        { "push button", "停止/中止", "" },
        { "push button", "終了", "" },
        { "label", "時", "" },
        { "label", "分", "" },
        { "label", "秒", "" },
        { "label", "時", "" },
        { "label", "分", "" },
        { "label", "秒", "" },
        { "combo box", "ビット数", "8" },
        { "combo box", "ｽﾃﾚｵ/ﾓﾉﾗﾙ", "モノラル" },
    };
    EXPECT_EQ(Children(dialog), expected);

    // The title that tells the state is the dialog's name.
    dlg.SetWindowText(CRecorderDlg::kTitleArmed);
    // Read through the interface queried before the title changed, so this shows that the name
    // follows the window text rather than being captured when the interface was queried.
    EXPECT_EQ(dialog->text(QAccessible::Name).toStdString(), CRecorderDlg::kTitleArmed);
    dlg.DestroyWindow();
}

TEST_F(AccessibilityTest, ATimeBoxIsOneSpinButtonWithItsUpDown)
{
    CRecorderDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    QWidget* box = nivora::WidgetOf(dlg.GetDlgItem(IDC_START_HOUR));
    QWidget* arrows = nivora::WidgetOf(dlg.GetDlgItem(IDC_SPIN_START_HOUR));
    QAccessibleInterface* spin = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(spin, nullptr);
    ASSERT_NE(spin->valueInterface(), nullptr);
    ASSERT_NE(spin->textInterface(), nullptr);
    ASSERT_NE(spin->editableTextInterface(), nullptr);

    // The up-down is no object of its own: the box covers its arrows.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(arrows)->state().invisible);
    const QPoint onArrows = arrows->mapToGlobal(arrows->rect().center());
    EXPECT_TRUE(spin->rect().contains(onArrows));
    EXPECT_EQ(Accessible(dlg)->childAt(onArrows.x(), onArrows.y()), spin);

    // Setting the value steps the up-down, which writes the box; typing
    // shows in the value.
    spin->valueInterface()->setCurrentValue(22);
    EXPECT_EQ(static_cast<QLineEdit*>(box)->text(), "22");
    nivora::test::Focus(dlg, IDC_START_HOUR);
    // From 22, the first Up gives 23 and the second wraps to 0, because 23 is the top of the
    // range.
    nivora::test::PressKey(dlg, Qt::Key_Up);
    nivora::test::PressKey(dlg, Qt::Key_Up);
    EXPECT_EQ(spin->valueInterface()->currentValue().toInt(), 0) << "23 wraps to 0";
    // Replaces the single character "0" with "17"; both the value and the text interfaces must
    // then report 17.
    spin->editableTextInterface()->replaceText(0, 1, "17");
    EXPECT_EQ(spin->valueInterface()->currentValue().toInt(), 17);
    EXPECT_EQ(spin->textInterface()->text(0, spin->textInterface()->characterCount()), "17");

    // Disabled with the form, it says so and cannot be changed from outside.
    dlg.GetDlgItem(IDC_START_HOUR)->EnableWindow(FALSE);
    dlg.GetDlgItem(IDC_SPIN_START_HOUR)->EnableWindow(FALSE);
    EXPECT_TRUE(spin->state().disabled);
    spin->valueInterface()->setCurrentValue(3);
    EXPECT_EQ(static_cast<QLineEdit*>(box)->text(), "17");
    dlg.DestroyWindow();
}

TEST_F(AccessibilityTest, TheFolderPromptIsADialogWhoseBoxIsNamedByItsInstruction)
{
    CRecorderDlg main;
    ASSERT_TRUE(main.Create(IDD_RECORDER_DIALOG));
    // The prompt takes its owner from the main window, so the main dialog must be open and
    // installed before DoModal.
    AfxGetApp()->m_pMainWnd = &main;
    std::vector<Seen> seen;
    Seen window;
    // The lambda runs while the prompt is open. It copies what it reads into locals, because the
    // prompt's window is gone once it is cancelled and DoModal returns.
    user.Drive([&](CDialog& prompt) {
        window = Read(Accessible(prompt));
        seen = Children(Accessible(prompt));
        nivora::test::Click(prompt, IDCANCEL);
    });
    CFolderDlg prompt;
    prompt.DoModal();
    const char* instruction =
        "保存するフォルダのパスを入力し、OKを押してください。キャンセルを押すと、保存しません。";
    EXPECT_EQ(window, (Seen{ "dialog", "正しいパスの入力", "" }));
    // The instruction label also names the edit box that follows it, so both entries carry the
    // same text.
    const std::vector<Seen> expected = {
        { "push button", "OK", "" },
        { "push button", "ｷｬﾝｾﾙ", "" },
        { "label", instruction, "" },
        { "text", instruction, "" },
    };
    EXPECT_EQ(seen, expected);
    main.DestroyWindow();
}

TEST_F(AccessibilityTest, TheAboutBoxIsADialogNamedByItsTitle)
{
    CRecorderDlg main;
    ASSERT_TRUE(main.Create(IDD_RECORDER_DIALOG));
    AfxGetApp()->m_pMainWnd = &main;
    std::vector<Seen> seen;
    Seen window;
    user.Drive([&](CDialog& about) {
        window = Read(Accessible(about));
        seen = Children(Accessible(about));
        nivora::test::Click(about, IDOK);
    });
    CAboutDlg about;
    about.DoModal();
    EXPECT_EQ(window, (Seen{ "dialog", "Nivoraのﾊﾞｰｼﾞｮﾝ情報", "" }));
    // Asserted before indexing, so a short list stops the test instead of reading past the end.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].role, "image");
    EXPECT_EQ(seen[1], (Seen{ "label", "Nivora Version 3.1", "" }));
    EXPECT_EQ(seen[2].role, "label");
    EXPECT_FALSE(seen[2].name.empty()) << "the rights notice";
    EXPECT_EQ(seen[3], (Seen{ "push button", "OK", "" }));
    main.DestroyWindow();
}

TEST_F(AccessibilityTest, AMessageBoxKeepsItsAlertRoleAndText)
{
    CRecorderDlg main;
    ASSERT_TRUE(main.Create(IDD_RECORDER_DIALOG));
    Seen box;
    std::vector<std::string> texts;
    // The real box, in its real nested loop.
    nivora::SetUserForTesting(nullptr);
    QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(shown, nullptr);
        QAccessibleInterface* alert = QAccessible::queryAccessibleInterface(shown);
        box = Read(alert);
        for (int i = 0; i < alert->childCount(); ++i)
            texts.push_back(alert->child(i)->text(QAccessible::Name).toStdString());
        // Clicking the first button ends the box's loop so that MessageBox returns; the timer has
        // to do this because the test body is blocked inside the call.
        shown->buttons().front()->click();
    });
    const int answer = main.MessageBox("整数を入力してください。", "nivora-test", MB_OK | MB_ICONEXCLAMATION);
    // Restored at once, so that the rest of this test and its teardown go through the driven user
    // again.
    nivora::SetUserForTesting(&user);
    EXPECT_EQ(answer, IDOK);
    // The box reports the alert role, with its caption as the name and the message as the value.
    EXPECT_EQ(box, (Seen{ "alert", "nivora-test", "整数を入力してください。" }));
    // The message must also appear as the name of one child, the label inside the box.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "整数を入力してください。"), texts.end()) << "its label";
    main.DestroyWindow();
}

class WindowMenuTest : public AccessibilityTest {
protected:
    // Every test in this fixture gets an open main dialog, installed as the main window and
    // activated, so that the key presses below reach it.
    void SetUp() override
    {
        AccessibilityTest::SetUp();
        ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
        AfxGetApp()->m_pMainWnd = &dlg;
        nivora::test::Activate(dlg);
    }
    void TearDown() override
    {
        // Destroyed before the base teardown clears the main window pointer and removes the
        // profile.
        dlg.DestroyWindow();
        AccessibilityTest::TearDown();
    }

    // The popup open now, as assistive technology reads it and its entries.
    static std::vector<Seen> ReadMenu(QMenu& popup, std::vector<bool>* enabled = nullptr)
    {
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(&popup);
        EXPECT_EQ(RoleName(menu->role()), std::string("menu"));
        std::vector<Seen> entries = Children(menu);
        // Enabled flags are gathered in the same child order as the entries, so the two vectors
        // line up index by index.
        if (enabled) {
            for (int i = 0; i < menu->childCount(); ++i)
                enabled->push_back(!menu->child(i)->state().disabled);
        }
        return entries;
    }

    CRecorderDlg dlg;
};

TEST_F(WindowMenuTest, ItsEntriesAndStatesAreThoseAScreenReaderAnnounces)
{
    std::vector<Seen> entries;
    std::vector<bool> enabled;
    // The driver receives the popup while it is open, so the entries are read before the menu
    // closes.
    nivora::SetSystemMenuDriverForTesting([&](QMenu& popup) { entries = ReadMenu(popup, &enabled); });
    nivora::test::PressKey(dlg, Qt::Key_F10);
    const std::vector<Seen> expected = {
        { "menu item", "元のサイズに戻す(R)", "" },
        { "menu item", "移動(M)", "" },
        { "menu item", "サイズ変更(S)", "" },
        { "menu item", "最小化(N)", "" },
        { "menu item", "最大化(X)", "" },
        { "separator", "", "" },
        { "menu item", "閉じる(C)\tAlt+F4", "" },
        { "separator", "", "" },
        { "menu item", "Nivora のﾊﾞｰｼﾞｮﾝ情報(A)...", "" },
    };
    EXPECT_EQ(entries, expected);
    // Greyed entries (and the separators) are announced as unavailable.
    EXPECT_EQ(enabled, (std::vector<bool>{ false, true, false, true, false, false, true, false, true }));
}

// F10 through the real dialog keyboard and the popup's own nested loop;
// Esc closes it and the dialog is as it was.
TEST_F(WindowMenuTest, F10OpensItAtTheTopLeftCornerWithTheFirstEntryFocused)
{
    // Focus starts inside a box, so F10 has to reach the window menu from a focused control.
    nivora::test::Focus(dlg, IDC_START_MIN);
    QWidget* window = nivora::WidgetOf(&dlg);
    QPoint openedAt;
    std::string firstEntry;
    bool looked = false;
    // The timer fires inside the popup's nested loop, which the F10 sent below starts. That send
    // does not return until Escape closes the popup, so all the checks on the popup happen here.
    QTimer::singleShot(0, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        looked = true;
        openedAt = popup->pos();
        // Down from no active entry lands on the first entry that can be chosen. The first entry
        // is disabled, so 移動 becomes active.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(popup, &down);
        if (QAction* active = popup->activeAction())
            firstEntry = active->text().toStdString();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(popup, &escape);
    });
    QKeyEvent f10(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier);
    // Sent to the QWindow, not to a widget, so the key takes the dialog's real keyboard path.
    QApplication::sendEvent(window->windowHandle(), &f10);
    // looked stays false if no popup was active when the timer fired, for example when F10 opened
    // nothing.
    ASSERT_TRUE(looked) << "F10 opened no menu";
    // The menu must open at the window's (0,0) mapped to global coordinates.
    EXPECT_EQ(openedAt, window->mapToGlobal(QPoint(0, 0)));
    // The action text keeps the & mnemonic marker, unlike the accessible names above, which read
    // "(M)".
    EXPECT_EQ(firstEntry, "移動(&M)") << "the first entry that can be chosen";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(dlg.IsWindowVisible());
    // No dialog ran while the menu was open, so Escape closed only the menu and chose no entry.
    EXPECT_TRUE(user.DialogsRun().empty());
}

// Shift+F10 in a box opens the box's own menu, in Japanese.
struct ContextMenuCase {
    const char* name;
    int id;
};

// Makes gtest print the case name in failure messages instead of the struct's raw bytes.
void PrintTo(const ContextMenuCase& c, std::ostream* out) { *out << c.name; }

class ContextMenuTest : public WindowMenuTest, public ::testing::WithParamInterface<ContextMenuCase> {};

TEST_P(ContextMenuTest, ShiftF10OpensTheBoxsOwnMenuInJapanese)
{
    int windowMenus = 0;
    // Counts window-menu openings; a context menu must not pass through the system menu driver.
    nivora::SetSystemMenuDriverForTesting([&](QMenu&) { ++windowMenus; });
    nivora::test::Focus(dlg, GetParam().id);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // Unlike the window menu, this popup is still open when PressKey returns, so it can be read
    // directly and then closed.
    nivora::test::PressKey(dlg, Qt::Key_F10, Qt::ShiftModifier);
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr) << "no context menu";
    std::vector<std::string> texts;
    for (QAction* action : popup->actions()) {
        if (!action->isSeparator())
            texts.push_back(action->text().split(u'\t').front().toStdString());
    }
    // Near the box, where its text cursor is.
    EXPECT_TRUE(QRect(focused->mapToGlobal(QPoint(0, 0)), focused->size()).contains(popup->pos()));
    // Closed before the checks, so a failed expectation does not leave a popup active for the next
    // case.
    popup->close();
    const std::vector<std::string> expected = { "元に戻す(&U)", "やり直す(&R)",  "切り取り(&T)",   "コピー(&C)",
                                                "貼り付け(&P)", "削除",         "すべてを選択" };
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(windowMenus, 0);
}

// Each case's name becomes its test name suffix, for example ".../FolderBox". For the rate combo,
// focus lands on the combo's own edit field.
INSTANTIATE_TEST_SUITE_P(Boxes, ContextMenuTest,
                         ::testing::Values(ContextMenuCase{ "FolderBox", IDC_FOLDER },
                                           ContextMenuCase{ "TimeBox", IDC_END_SEC },
                                           ContextMenuCase{ "ComboBox", IDC_RATE }),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
