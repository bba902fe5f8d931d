// The main dialog's window menu: what it holds, how it opens, what its
// entries do, and which system commands open the About box.
#include "platform/framework/QtAccess.h"
#include "platform/framework/SystemMenu.h"
#include "tests/support/GuiTest.h"
#include "ui/RecorderDlg.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWindow>

#include <optional>

namespace {

// The expected text of the added entry, checked both in the popup and through the program's own
// menu.
constexpr const char* kAboutEntry = "Nivora のﾊﾞｰｼﾞｮﾝ情報(&A)...";

// The main dialog, counting what reaches its Cancel handler instead of
// leaving.
class CCountingDlg : public CRecorderDlg {
public:
    int m_cancels = 0;

protected:
    // The base handler is not called, so choosing Close counts a cancel and the dialog stays open
    // for the test's checks.
    void OnCancel() override { ++m_cancels; }
};

// One entry of the popup as the person sees it.
struct Shown {
    std::string text;  // "-" for a separator
    bool enabled;
    UINT command;

    // The defaulted comparison covers text, enabled state and command, so EXPECT_EQ on whole
    // vectors checks all three. The operator<< below prints a readable diff on failure.
    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& s)
{
    // The stream is switched back to decimal after the hex command, so later output is not left in
    // hex.
    return out << "{\"" << s.text << "\", " << (s.enabled ? "enabled" : "greyed") << ", 0x" << std::hex << s.command
               << std::dec << "}";
}

void Press(QWidget* target, Qt::Key key, const QString& text = QString(), Qt::KeyboardModifiers held = Qt::NoModifier)
{
    // The press and the release are sent synchronously. The text argument carries the typed
    // character, which a menu uses to match access keys.
    QKeyEvent press(QEvent::KeyPress, key, held, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, held, text);
    QApplication::sendEvent(target, &release);
}

// A click with `button` at `at` (client coordinates) delivered to the
// dialog's window, which routes it to the control under the mouse as the
// window system's click would be.
void ClickAt(CWnd& dialog, QPoint at, Qt::MouseButton button)
{
    QWidget* widget = nivora::WidgetOf(&dialog);
    // The events go to the QWindow rather than to the widget, so Qt's own routing picks the child
    // control under the point. A null handle means the dialog was never shown.
    QWindow* window = widget->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPointF global = widget->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(at), global, button, button, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    // The release reports no buttons still held, as a real release would.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(at), global, button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(window, &release);
}

void RightClick(CWnd& dialog, QPoint at)
{
    ClickAt(dialog, at, Qt::RightButton);
}

class SysMenuTest : public nivora::test::GuiTest {
protected:
    // The dialog is made the application's main window and activated, so keys sent to it are
    // handled as if it were the focused window.
    void SetUp() override
    {
        nivora::test::RemoveProfile();
        ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
        AfxGetApp()->m_pMainWnd = &dlg;
        nivora::test::Activate(dlg);
    }

    void TearDown() override
    {
        // The main-window pointer is cleared before the dialog is destroyed, so it never points at
        // a destroyed window.
        AfxGetApp()->m_pMainWnd = nullptr;
        dlg.DestroyWindow();
        nivora::test::RemoveProfile();
        GuiTest::TearDown();
    }

    // The next window menu to open is looked at, then worked by `act`.
    void OnNextMenu(std::function<void(QMenu&)> act = {})
    {
        // This replaces how the next popup is run. It counts each opening, records the popup's
        // position and its entries as shown, and then lets act work the popup. The lambda captures
        // act by value, so it outlives the caller.
        nivora::SetSystemMenuDriverForTesting([this, act](QMenu& popup) {
            ++opened;
            openedAt = popup.pos();
            entries.clear();
            for (QAction* action : popup.actions())
                entries.push_back({ action->isSeparator() ? "-" : action->text().toStdString(), action->isEnabled(),
                                    action->data().toUInt() });
            if (act)
                act(popup);
        });
    }

    // Opens the window menu with Alt+Space and presses the access key `letter`.
    void ChooseByKey(char letter)
    {
        OnNextMenu([letter](QMenu& popup) {
            // The letter must be an uppercase A to Z. It becomes the matching Qt key, with its
            // lowercase character as the typed text.
            Press(&popup, static_cast<Qt::Key>(Qt::Key_A + (letter - 'A')), QString(QChar(letter).toLower()));
        });
        nivora::test::PressKey(dlg, Qt::Key_Space, Qt::AltModifier);
    }

    QWidget* Window() { return nivora::WidgetOf(&dlg); }
    // The global position of the client area's origin, where keyboard-opened menus are expected.
    QPoint ClientTopLeft() { return Window()->mapToGlobal(QPoint(0, 0)); }

    CCountingDlg dlg;
    int opened = 0;
    QPoint openedAt;
    std::vector<Shown> entries;
};

TEST_F(SysMenuTest, HoldsTheStandardEntriesThenTheAboutEntry)
{
    OnNextMenu();
    nivora::test::PressKey(dlg, Qt::Key_Space, Qt::AltModifier);

    const std::vector<Shown> expected = {
        { "元のサイズに戻す(&R)", false, SC_RESTORE },
        { "移動(&M)", true, SC_MOVE },
        { "サイズ変更(&S)", false, SC_SIZE },
        { "最小化(&N)", true, SC_MINIMIZE },
        { "最大化(&X)", false, SC_MAXIMIZE },
        { "-", true, 0 },
        { "閉じる(&C)\tAlt+F4", true, SC_CLOSE },
        { "-", true, 0 },
        { kAboutEntry, true, IDM_ABOUTBOX },
    };
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(entries, expected);
    // The program's own view of the same menu.
    CMenu* menu = dlg.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    // The 9 items are the seven standard ones plus a separator at position 7 and the added entry
    // at position 8.
    ASSERT_EQ(menu->GetMenuItemCount(), 9u);
    EXPECT_EQ(menu->GetMenuState(7, MF_BYPOSITION), MF_SEPARATOR);
    CString text;
    menu->GetMenuString(IDM_ABOUTBOX, text, MF_BYCOMMAND);
    EXPECT_EQ(text, kAboutEntry);
}

TEST_F(SysMenuTest, TheKeysOpenItAtTheTopLeftCornerARightClickOnTheBackgroundAtThePointer)
{
    // With Alt held the key pressed is Space; with nothing held it is F10. Both must open the menu
    // at the same corner.
    for (const Qt::KeyboardModifiers held : { Qt::KeyboardModifiers(Qt::AltModifier), Qt::KeyboardModifiers() }) {
        openedAt = QPoint();
        OnNextMenu();
        // Focus is put in an edit to show that these keys still reach the window menu while a text
        // box has focus.
        nivora::test::Focus(dlg, IDC_FOLDER);
        nivora::test::PressKey(dlg, held ? Qt::Key_Space : Qt::Key_F10, held);
        EXPECT_EQ(openedAt, ClientTopLeft()) << (held ? "Alt+Space" : "F10");
    }
    EXPECT_EQ(opened, 2);

    OnNextMenu();
    RightClick(dlg, QPoint(3, 3));  // the margin left of the first frame
    EXPECT_EQ(opened, 3);
    EXPECT_EQ(openedAt, ClientTopLeft() + QPoint(3, 3));

    // Inside a frame, on its caption's label: still the background.
    OnNextMenu();
    // Index 23 is the 24th template item, the first "時" label, which lies inside the start-time
    // frame.
    const QPoint label = nivora::ControlAt(&dlg, 23)->geometry().center();  // the label "時"
    RightClick(dlg, label);
    EXPECT_EQ(opened, 4);
    EXPECT_EQ(openedAt, ClientTopLeft() + label);
}

TEST_F(SysMenuTest, F10WithAModifierOrAKeyboardContextMenuOnTheBackgroundOpensNothing)
{
    OnNextMenu();
    nivora::test::Focus(dlg, IDC_RESERVE);
    nivora::test::PressKey(dlg, Qt::Key_F10, Qt::ControlModifier);
    nivora::test::PressKey(dlg, Qt::Key_F10, Qt::AltModifier);
    // Shift+F10 is the keyboard context-menu key. With the focus on a button, which has no menu of
    // its own, it must not fall through to the window menu.
    nivora::test::PressKey(dlg, Qt::Key_F10, Qt::ShiftModifier);  // a button has no menu of its own
    // A context-menu request that comes from the keyboard, unlike a right click, must not open the
    // window menu.
    QContextMenuEvent fromKeyboard(QContextMenuEvent::Keyboard, QPoint(3, 3), ClientTopLeft() + QPoint(3, 3));
    QApplication::sendEvent(Window(), &fromKeyboard);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(SysMenuTest, SpaceWithoutAltOrALeftClickOpensNothing)
{
    OnNextMenu();
    nivora::test::Focus(dlg, IDC_START_HOUR);
    nivora::test::PressKey(dlg, Qt::Key_Space, Qt::ControlModifier);
    nivora::test::PressKey(dlg, Qt::Key_Space, Qt::AltModifier | Qt::ShiftModifier);
    ClickAt(dlg, QPoint(3, 3), Qt::LeftButton);
    EXPECT_EQ(opened, 0);
}

struct KeyCase {
    const char* name;
    char letter;
    int aboutBoxes;
    int cancels;
    bool minimized;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class AccessKeyTest : public SysMenuTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(AccessKeyTest, ChoosesItsEntry)
{
    const KeyCase& c = GetParam();
    // Each queued handler clicks OK in the next dialog to run, so the number of dialogs run
    // afterwards equals aboutBoxes only if each expected About box actually opened.
    for (int i = 0; i < c.aboutBoxes; ++i)
        user.Drive([](CDialog& about) { nivora::test::Click(about, IDOK); });

    ChooseByKey(c.letter);

    EXPECT_EQ(opened, 1);
    EXPECT_EQ(static_cast<int>(user.DialogsRun().size()), c.aboutBoxes);
    EXPECT_EQ(dlg.m_cancels, c.cancels);
    // IsIconic returns a BOOL, so it is compared against FALSE before being matched with the bool
    // field.
    EXPECT_EQ(dlg.IsIconic() != FALSE, c.minimized);
    EXPECT_FALSE(Window()->isMaximized());
    // No entry chosen here may leave the window in move mode.
    EXPECT_FALSE(nivora::IsWindowMoving());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AccessKeyTest,
    ::testing::Values(KeyCase{ "AOpensTheAboutBox", 'A', 1, 0, false },
                      KeyCase{ "CReachesCancel", 'C', 0, 1, false },
                      KeyCase{ "NMinimises", 'N', 0, 0, true },
                      KeyCase{ "GreyedXDoesNothing", 'X', 0, 0, false },
                      KeyCase{ "GreyedRDoesNothing", 'R', 0, 0, false },
                      KeyCase{ "UnusedQDoesNothing", 'Q', 0, 0, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SysMenuTest, EscClosesTheMenuWithoutReachingTheDialog)
{
    OnNextMenu([](QMenu& popup) {
        Press(&popup, Qt::Key_Escape);
        // This check runs while the popup is still being driven, right after Esc.
        EXPECT_FALSE(popup.isVisible());
    });
    nivora::test::PressKey(dlg, Qt::Key_Space, Qt::AltModifier);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(dlg.m_cancels, 0);
    EXPECT_TRUE(user.DialogsRun().empty());
}

TEST_F(SysMenuTest, MoveLetsTheArrowKeysMoveTheWindowAndEscPutsItBack)
{
    const QPoint start = Window()->pos();
    ChooseByKey('M');
    ASSERT_TRUE(nivora::IsWindowMoving());
    Press(Window(), Qt::Key_Right);
    Press(Window(), Qt::Key_Right);
    Press(Window(), Qt::Key_Down);
    // Two Right presses and one Down move the window by two steps across and one step down.
    EXPECT_EQ(Window()->pos(), start + QPoint(2 * nivora::kMoveStep, nivora::kMoveStep));
    Press(Window(), Qt::Key_Escape);
    EXPECT_EQ(Window()->pos(), start);
    EXPECT_FALSE(nivora::IsWindowMoving());
    EXPECT_EQ(dlg.m_cancels, 0) << "Esc ended the move, not the dialog";
}

TEST_F(SysMenuTest, MoveFollowsTheMouseAndEnterKeepsThePlace)
{
    const QPoint start = Window()->pos();
    ChooseByKey('M');
    const auto moveMouse = [this](QPoint global) {
        QMouseEvent event(QEvent::MouseMove, QPointF(0, 0), QPointF(0, 0), QPointF(global), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(Window(), &event);
    };
    // The first move sets the reference point and the second moves the window by the difference:
    // 280-300 across and 330-300 down gives (-20, 30).
    moveMouse(QPoint(300, 300));
    moveMouse(QPoint(280, 330));
    EXPECT_EQ(Window()->pos(), start + QPoint(-20, 30));
    Press(Window(), Qt::Key_Left);
    Press(Window(), Qt::Key_Return);
    EXPECT_FALSE(nivora::IsWindowMoving());
    Press(Window(), Qt::Key_Left);  // no longer moving
    // Only the Left pressed before Return counts; the one after it does nothing because move mode
    // has ended.
    EXPECT_EQ(Window()->pos(), start + QPoint(-20 - nivora::kMoveStep, 30));
    EXPECT_EQ(dlg.m_cancels, 0);
}

struct CommandCase {
    const char* name;
    UINT command;
    int aboutBoxes;
    int cancels;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class SysCommandTest : public SysMenuTest, public ::testing::WithParamInterface<CommandCase> {};

// Commands from 0x0010 to 0x001F open the About box, so the low four bits are ignored, as
// WM_SYSCOMMAND reserves them. Close with low bits set still reaches cancel. Size and Maximise do
// nothing because the window has neither a sizing border nor a maximise box.
TEST_P(SysCommandTest, OnlyTheAboutCommandsOpenTheAboutBox)
{
    const CommandCase& c = GetParam();
    for (int i = 0; i < c.aboutBoxes; ++i)
        user.Drive([](CDialog& about) {
            EXPECT_EQ(about.GetTemplateId(), static_cast<UINT>(IDD_ABOUTBOX));
            nivora::test::Click(about, IDOK);
        });
    dlg.SendMessage(WM_SYSCOMMAND, c.command, 0);
    EXPECT_EQ(static_cast<int>(user.DialogsRun().size()), c.aboutBoxes);
    EXPECT_EQ(dlg.m_cancels, c.cancels);
    // None of these commands may minimise the window as a side effect.
    EXPECT_FALSE(dlg.IsIconic());
}

INSTANTIATE_TEST_SUITE_P(
    Values, SysCommandTest,
    ::testing::Values(CommandCase{ "About", 0x0010, 1, 0 }, CommandCase{ "AboutLowBitsSet", 0x001F, 1, 0 },
                      CommandCase{ "AboutOneLowBit", 0x0011, 1, 0 }, CommandCase{ "JustBelow", 0x000F, 0, 0 },
                      CommandCase{ "JustAbove", 0x0020, 0, 0 }, CommandCase{ "Close", SC_CLOSE, 0, 1 },
                      CommandCase{ "CloseLowBitsSet", SC_CLOSE | 0x000F, 0, 1 },
                      CommandCase{ "SizeWithoutASizingBorder", SC_SIZE, 0, 0 },
                      CommandCase{ "MaximiseWithoutTheBox", SC_MAXIMIZE, 0, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SysMenuTest, MinimiseAndRestoreGoToTheDefaultProcessing)
{
    dlg.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(dlg.IsIconic());
    // Minimised, the menu offers Restore and no longer Minimise.
    OnNextMenu();
    // SC_KEYMENU with a space opens the window menu just as Alt+Space does.
    dlg.SendMessage(WM_SYSCOMMAND, SC_KEYMENU, ' ');
    ASSERT_EQ(entries.size(), 9u);
    // Positions 0 and 3 are Restore and Minimise in the standard order checked above.
    EXPECT_TRUE(entries[0].enabled);   // Restore
    EXPECT_FALSE(entries[3].enabled);  // Minimise
    dlg.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(dlg.IsIconic());
}

// The main dialog built from a changed copy of its template, for cases the
// real one cannot show; the real one is put back afterwards.
class ChangedResourcesTest : public nivora::test::GuiTest {
protected:
    // The original template and string are registered again, so that a changed copy cannot leak
    // into later tests.
    void TearDown() override
    {
        nivora::RegisterDialogTemplate(*original);
        nivora::RegisterString(IDS_ABOUTBOX, originalText);
        nivora::test::RemoveProfile();
        GuiTest::TearDown();
    }
    // Both originals are captured when the fixture is built, before any test body changes the
    // registrations, and changed starts as a copy of the template.
    const nivora::DialogTemplate* original = nivora::FindDialogTemplate(IDD_RECORDER_DIALOG);
    const char* originalText = nivora::FindStringResource(IDS_ABOUTBOX);
    nivora::DialogTemplate changed = *original;
};

TEST_F(ChangedResourcesTest, AnEmptyEntryTextAddsNeitherSeparatorNorEntry)
{
    // The string is replaced before Create because the menu entries are added while the dialog is
    // being created.
    nivora::RegisterString(IDS_ABOUTBOX, "");
    CRecorderDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    CMenu* menu = dlg.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    // Seven items with Close last means neither the separator nor the entry was added.
    EXPECT_EQ(menu->GetMenuItemCount(), 7u);
    EXPECT_EQ(menu->GetMenuItemID(6), SC_CLOSE);
    dlg.DestroyWindow();
}

TEST_F(ChangedResourcesTest, AWindowWithoutAWindowMenuStartsAllTheSame)
{
    changed.style &= ~WS_SYSMENU;
    nivora::RegisterDialogTemplate(changed);
    CRecorderDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    EXPECT_EQ(dlg.GetSystemMenu(FALSE), nullptr);
    CString title;
    dlg.GetWindowText(title);
    // The title still changes from the template caption, so the startup steps that follow the menu
    // setup ran even without a menu.
    EXPECT_EQ(title, CRecorderDlg::kTitleIdle);  // the steps after the menu ran
    int opened = 0;
    nivora::SetSystemMenuDriverForTesting([&](QMenu&) { ++opened; });
    dlg.SendMessage(WM_SYSCOMMAND, SC_KEYMENU, ' ');
    // The driver is reset before opened goes out of scope, since the lambda holds a reference to
    // it.
    nivora::SetSystemMenuDriverForTesting({});
    EXPECT_EQ(opened, 0);
    dlg.DestroyWindow();
}

} // namespace
