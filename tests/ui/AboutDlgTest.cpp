// The About box: its template and what it shows, where it opens, how it
// ends, its own window menu, help, and the clock going on while it is open.
#include "platform/framework/HelpViewer.h"
#include "platform/framework/QtAccess.h"
#include "platform/framework/SystemMenu.h"
#include "platform/mci/MciTesting.h"
#include "recording/RecorderState.h"
#include "tests/support/MainDialogFixture.h"
#include "ui/AboutDlg.h"
#include "ui/RecorderDlg.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <optional>

namespace {

// Every item of the About template carries this style besides its own flags, so each expected
// style below adds to it.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// Converts dialog units to pixels at 7 pixels per 4 horizontal units and 13 per 8 vertical ones:
// Px(235) is 411.25 rounded to 411, and Py(55) is 89.375 rounded to 89.
int Px(int du) { return static_cast<int>(std::lround(du * 7 / 4.0)); }
int Py(int du) { return static_cast<int>(std::lround(du * 13 / 8.0)); }

// The main dialog open as the application's main window; the About box
// opens over it through its window menu's command.
class AboutBoxTest : public nivora::test::MainDialogTest {
protected:

    // Chooses the About entry; `drive` works the box while it is open.
    void OpenAbout(std::function<void(CDialog&)> drive)
    {
        // The drive is queued before the message because the box runs modally inside SendMessage,
        // where the scripted user works it. SendMessage returns only once the box has ended.
        user.Drive(std::move(drive));
        dlg.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    }

    // Gives the outer frame, caption included, so the centring and work-area checks compare whole
    // windows.
    static QRect Frame(CWnd& wnd) { return nivora::WidgetOf(&wnd)->frameGeometry(); }
};

// Checks the resource itself, in dialog units, before any widget is made from it.
TEST_F(AboutBoxTest, TemplateHoldsTheBoxAsDesigned)
{
    const nivora::DialogTemplate* t = nivora::FindDialogTemplate(IDD_ABOUTBOX);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->style, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
    EXPECT_EQ(t->exStyle, 0u);
    EXPECT_FALSE(t->extended);
    EXPECT_EQ(std::make_tuple(t->x, t->y, t->cx, t->cy), std::make_tuple(0, 0, 235, 55));
    EXPECT_STREQ(t->caption, "Nivoraのﾊﾞｰｼﾞｮﾝ情報");
    EXPECT_STREQ(t->faceName, "ＭＳ Ｐゴシック");
    EXPECT_EQ(t->pointSize, 9);
    // There are four items in a fixed order: icon, version line, notice and OK. The loop and the
    // index checks after it rely on that order.
    ASSERT_EQ(t->items.size(), 4u);
    struct Want {
        int id;
        const char* cls;
        int x, y, w, h;
        DWORD style;
    };
    const Want want[4] = {
        { -1, "Static", 11, 17, 20, 20, kChild | SS_ICON },
        { -1, "Static", 40, 10, 119, 8, kChild | SS_LEFT | SS_NOPREFIX | WS_GROUP },
        { -1, "Static", 40, 25, 119, 8, kChild | SS_LEFT | WS_GROUP },
        { IDOK, "Button", 178, 7, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP },
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("item " + std::to_string(i + 1));
        const nivora::DialogItem& have = t->items[i];
        EXPECT_EQ(have.id, want[i].id);
        // Class names are compared without case, as window class names are matched that way.
        EXPECT_STRCASEEQ(have.className, want[i].cls);
        EXPECT_EQ(std::make_tuple(have.x, have.y, have.cx, have.cy),
                  std::make_tuple(want[i].x, want[i].y, want[i].w, want[i].h));
        EXPECT_EQ(have.style, want[i].style);
    }
    // Only the icon has an icon id, and only the version line's and OK's texts are pinned. The
    // notice's wording is left free.
    EXPECT_EQ(t->items[0].iconId, static_cast<UINT>(IDR_MAINFRAME));
    EXPECT_STREQ(t->items[1].text, "Nivora Version 3.1");
    EXPECT_STREQ(t->items[3].text, "OK");
}

TEST_F(AboutBoxTest, ShowsIconNameVersionNoticeAndOk)
{
    OpenAbout([](CDialog& about) {
        QWidget* window = nivora::WidgetOf(&about);
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Nivoraのﾊﾞｰｼﾞｮﾝ情報"));
        // The widget's size is the template's 235 by 55 units, which is 411 by 89 pixels.
        EXPECT_EQ(window->size(), QSize(Px(235), Py(55)));

        auto* icon = qobject_cast<QLabel*>(nivora::ControlAt(&about, 0));
        ASSERT_NE(icon, nullptr);
        ASSERT_FALSE(icon->pixmap().isNull());
        // The label must show the same 32-pixel image of IDR_MAINFRAME that the application loads,
        // with LoadIcon's handle taken as a QIcon.
        EXPECT_EQ(icon->pixmap().toImage(), reinterpret_cast<const QIcon*>(AfxGetApp()->LoadIcon(IDR_MAINFRAME))->pixmap(32, 32).toImage());
        EXPECT_EQ(icon->pos(), QPoint(Px(11), Py(17)));

        auto* version = qobject_cast<QLabel*>(nivora::ControlAt(&about, 1));
        auto* notice = qobject_cast<QLabel*>(nivora::ControlAt(&about, 2));
        ASSERT_TRUE(version && notice);
        EXPECT_EQ(version->text(), "Nivora Version 3.1");
        EXPECT_EQ(version->geometry(), QRect(Px(40), Py(10), Px(119), Py(8)));
        EXPECT_EQ(notice->geometry(), QRect(Px(40), Py(25), Px(119), Py(8)));
        EXPECT_FALSE(notice->text().isEmpty());
        // Each text fits its one line.
        for (QLabel* label : { version, notice })
            EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width()) << label->text().toStdString();

        auto* ok = qobject_cast<QPushButton*>(nivora::ControlAt(&about, 3));
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), "OK");
        EXPECT_TRUE(ok->isDefault());
        EXPECT_EQ(ok->geometry(), QRect(Px(178), Py(7), Px(50), Py(14)));
        // OK holds the focus on opening, since it is the only item with WS_TABSTOP.
        EXPECT_EQ(nivora::test::FocusedId(about), IDOK);
        nivora::test::Click(about, IDOK);
    });
    // Exactly one dialog ran, and it was the About box.
    EXPECT_EQ(user.DialogsRun(), std::vector<UINT>{ IDD_ABOUTBOX });
}

TEST_F(AboutBoxTest, OpensCentredOverTheMainDialogWhichWaitsMeanwhile)
{
    // The main dialog is moved to a known place away from the screen's edges, so the work area
    // does not push the centred box.
    nivora::WidgetOf(&dlg)->move(300, 200);
    OpenAbout([this](CDialog& about) {
        EXPECT_EQ(about.GetParent(), &dlg);
        // The box is modal over its parent, which stays disabled until the box ends.
        EXPECT_FALSE(dlg.IsWindowEnabled());
        const QPoint offset = Frame(about).center() - Frame(dlg).center();
        // Two pixels of slack allow for rounding in the compared centres.
        EXPECT_LE(offset.manhattanLength(), 2) << "About box centre off by " << offset.x() << "," << offset.y();
        nivora::test::Click(about, IDOK);
    });
    EXPECT_TRUE(dlg.IsWindowEnabled());
}

TEST_F(AboutBoxTest, NearTheScreensEdgeItStaysInsideTheWorkArea)
{
    const QRect work = nivora::WidgetOf(&dlg)->screen()->availableGeometry();
    nivora::WidgetOf(&dlg)->move(work.left(), work.top() + 100);
    OpenAbout([&](CDialog& about) {
        EXPECT_TRUE(work.contains(Frame(about)));
        // At the work area's left edge, centring over the main dialog would put the wider box
        // partly off screen. It is shifted right to that edge, while vertically it stays centred.
        EXPECT_EQ(Frame(about).left(), work.left()) << "wider than the main dialog, pushed back inside";
        EXPECT_LE(std::abs(Frame(about).center().y() - Frame(dlg).center().y()), 1);
        nivora::test::Click(about, IDOK);
    });
}

TEST_F(AboutBoxTest, OverAMinimisedMainDialogItOpensCentredOnTheWorkArea)
{
    // With the main dialog minimised, the box is expected to centre on its screen's work area
    // instead.
    dlg.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(dlg.IsIconic());
    OpenAbout([](CDialog& about) {
        const QRect work = nivora::WidgetOf(&about)->screen()->availableGeometry();
        const QPoint offset = Frame(about).center() - work.center();
        EXPECT_LE(offset.manhattanLength(), 2) << "About box centre off by " << offset.x() << "," << offset.y();
        EXPECT_TRUE(work.contains(Frame(about)));
        nivora::test::Click(about, IDOK);
    });
}

// One way of ending the box, named so that the parameterised test reads by that name.
struct EndCase {
    const char* name;
    std::function<void(CDialog&)> end;
};

// Lets gtest print a case by its name instead of by its bytes.
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class AboutEndsTest : public AboutBoxTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(AboutEndsTest, EndsTheBoxAndLeavesTheMainDialogUsable)
{
    OpenAbout([](CDialog& about) {
        // While it runs, the box is Qt's active modal widget, and none is left once it has ended.
        EXPECT_EQ(QApplication::activeModalWidget(), nivora::WidgetOf(&about));
        GetParam().end(about);
        EXPECT_TRUE(about.HasEnded());
    });
    EXPECT_EQ(user.DialogsRun(), std::vector<UINT>{ IDD_ABOUTBOX });
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(dlg.IsWindowEnabled());
    EXPECT_TRUE(dlg.IsWindowVisible());
    EXPECT_FALSE(dlg.HasEnded());
}

// The box must end the same way whichever route is taken: the OK button, Enter through the default
// button, Escape, or the title bar's close box.
INSTANTIATE_TEST_SUITE_P(
    Ways, AboutEndsTest,
    ::testing::Values(EndCase{ "Ok", [](CDialog& d) { nivora::test::Click(d, IDOK); } },
                      EndCase{ "Enter", [](CDialog& d) { nivora::test::PressKey(d, Qt::Key_Return); } },
                      EndCase{ "Escape", [](CDialog& d) { nivora::test::PressKey(d, Qt::Key_Escape); } },
                      EndCase{ "CloseBox", [](CDialog& d) { nivora::WidgetOf(&d)->close(); } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AboutBoxTest, ItsOwnWindowMenuHoldsMoveAndCloseAndCloseEndsIt)
{
    std::vector<std::string> shown;
    // The driver takes the place of the popup's own run. It records each entry, with "-" for
    // separators, then presses C, the close entry's accelerator.
    nivora::SetSystemMenuDriverForTesting([&](QMenu& popup) {
        for (QAction* action : popup.actions())
            shown.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        QKeyEvent c(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c");
        QApplication::sendEvent(&popup, &c);
    });
    OpenAbout([](CDialog& about) {
        // Alt+Space opens the window menu that the driver answers. Choosing Close through it ends
        // the box with IDCANCEL.
        nivora::test::PressKey(about, Qt::Key_Space, Qt::AltModifier);
        EXPECT_TRUE(about.HasEnded());
        EXPECT_EQ(about.GetEndCode(), IDCANCEL);
    });
    // The box's window menu offers only Move and Close.
    EXPECT_EQ(shown, (std::vector<std::string>{ "移動(&M)", "閉じる(&C)\tAlt+F4" }));
}

TEST_F(AboutBoxTest, F1InsideAsksForTheAboutBoxTopic)
{
    std::vector<nivora::HelpRequest> requests;
    nivora::SetHelpObserverForTesting([&](const nivora::HelpRequest& r) { requests.push_back(r); });
    // Drive is called here directly instead of through OpenAbout, so that an answer for the help
    // viewer's message box can be queued before the box opens.
    user.Drive([](CDialog& about) {
        nivora::test::PressKey(about, Qt::Key_F1);
        EXPECT_FALSE(about.HasEnded());
        nivora::test::Click(about, IDOK);
    });
    user.Answer(IDOK);  // the viewer's failure message: no help file is installed
    dlg.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    // F1 inside the box raises exactly one context-help request and leaves the box open.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, HELP_CONTEXT);
    EXPECT_EQ(requests[0].data, 0x20000u + 100u);
    // With no help file installed, the viewer shows a single failure message, answered by the
    // queued IDOK.
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].text, "ﾍﾙﾌﾟの起動に失敗しました。");
}

// A reservation armed in the main dialog, every device command logged and
// answered with success without a device.
using AboutWhileArmedTest = AboutBoxTest;

TEST_F(AboutWhileArmedTest, ATickWhileTheBoxIsOpenStartsTheRecording)
{
    // The clock starts two seconds before the reservation's 10:00:00 start.
    SetClock(LocalTime(9, 59, 58));
    const std::pair<int, const char*> fields[] = {
        { IDC_START_HOUR, "10" }, { IDC_START_MIN, "0" }, { IDC_START_SEC, "0" },
        { IDC_END_HOUR, "10" },   { IDC_END_MIN, "5" },   { IDC_END_SEC, "0" },
        { IDC_RATE, "44100" },    { IDC_BITS, "16" },     { IDC_CHANNELS, "ステレオ" },
    };
    for (const auto& [id, text] : fields)
        nivora::test::SetText(dlg, id, text);
    // Reserving arms the clock timer and sets the armed title, and both are needed before the box
    // opens.
    nivora::test::Click(dlg, IDC_RESERVE);
    ASSERT_EQ(Title(), CRecorderDlg::kTitleArmed);
    ASSERT_TRUE(dlg.IsTimerRunning(ID_CLOCK_TIMER));

    // Ticks still reach the main dialog while the modal box runs. The one at 9:59:59 starts
    // nothing, and the one at 10:00:00 sends the record command and switches the title.
    OpenAbout([this](CDialog& about) {
        SetClock(LocalTime(9, 59, 59));
        nivora::test::Tick(dlg, ID_CLOCK_TIMER);
        EXPECT_EQ(g_recording, 0);
        EXPECT_FALSE(Sent("record WaveFile"));
        SetClock(LocalTime(10, 0, 0));
        nivora::test::Tick(dlg, ID_CLOCK_TIMER);
        EXPECT_EQ(g_recording, 1);
        EXPECT_EQ(Title(), CRecorderDlg::kTitleRecording);
        EXPECT_TRUE(Sent("record WaveFile"));
        EXPECT_FALSE(about.HasEnded()) << "the box stays open while the clock works";
        nivora::test::Click(about, IDOK);
    });
    // Closing the box leaves the recording counted once and the clock timer still running.
    EXPECT_EQ(g_recording, 1);
    EXPECT_TRUE(dlg.IsTimerRunning(ID_CLOCK_TIMER)) << "the clock goes on after the box";
}

} // namespace
