// The main dialog at work: its exchange, its keyboard, its up-downs, help,
// the minimised picture.
#include "platform/framework/QtAccess.h"
#include "tests/support/GuiTest.h"
#include "ui/RecorderDlg.h"

#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QApplication>

namespace {

using nivora::test::SetText;

// The main dialog with one more map entry of its own in front: it sees a
// click on "予約" before the dialog's own handler would.
class CObservedDlg : public CRecorderDlg {
public:
    // Counts the clicks on 予約 that reach this class's own map entry.
    int m_reserveClicks = 0;
    afx_msg void OnReserveSeen() { ++m_reserveClicks; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CObservedDlg, CRecorderDlg)
    ON_BN_CLICKED(IDC_RESERVE, OnReserveSeen)
END_MESSAGE_MAP()

class MainDialogTest : public nivora::test::GuiTest {
protected:
    void SetUp() override { nivora::test::RemoveProfile(); }
    void TearDown() override
    {
        nivora::test::RemoveProfile();
        GuiTest::TearDown();
    }
    static std::string Text(CWnd& dlg, int id)
    {
        CString text;
        dlg.GetDlgItemText(id, text);
        return text.str();
    }
};

TEST_F(MainDialogTest, BadStartMinuteStopsTheTransferThere)
{
    CRecorderDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    // Presets that show which members the exchange overwrote and which it left alone.
    dlg.m_startMin = dlg.m_endMin = dlg.m_startHour = dlg.m_endHour = 9;
    dlg.m_folder = dlg.m_rate = dlg.m_bits = dlg.m_channels = "before";
    SetText(dlg, IDC_START_SEC, "10");
    SetText(dlg, IDC_END_SEC, "20");
    // The only bad field: "x" is not an integer.
    SetText(dlg, IDC_START_MIN, "x");
    SetText(dlg, IDC_END_MIN, "30");
    SetText(dlg, IDC_START_HOUR, "1");
    SetText(dlg, IDC_END_HOUR, "2");
    SetText(dlg, IDC_FOLDER, "/tmp");
    nivora::test::Focus(dlg, IDC_FOLDER);
    // Queued answer for the error box that the failing exchange shows.
    user.Answer(IDOK);

    // The exchange stops at the start minute. The seconds, already exchanged, hold 10 and 20,
    // while every member after the failure keeps its preset.
    EXPECT_FALSE(dlg.UpdateData(TRUE));

    EXPECT_EQ(dlg.m_startSec, 10);
    EXPECT_EQ(dlg.m_endSec, 20);
    for (int kept : { dlg.m_startMin, dlg.m_endMin, dlg.m_startHour, dlg.m_endHour })
        EXPECT_EQ(kept, 9);
    for (const CString* kept : { &dlg.m_folder, &dlg.m_rate, &dlg.m_bits, &dlg.m_channels })
        EXPECT_EQ(*kept, "before");
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].text, "整数を入力してください。");
    EXPECT_EQ(user.Boxes()[0].caption, AfxGetAppName());
    EXPECT_EQ(user.Boxes()[0].type, MB_OK | MB_ICONEXCLAMATION);
    // Focus returns to the bad box with its text selected, ready to be typed over.
    EXPECT_EQ(nivora::test::FocusedId(dlg), IDC_START_MIN);
    EXPECT_EQ(qobject_cast<QLineEdit*>(nivora::test::FocusedWidget(dlg))->selectedText(), "x");
    dlg.DestroyWindow();
}

TEST_F(MainDialogTest, TransferReadsEveryFieldInOrder)
{
    CRecorderDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    // " 7 " with blanks reads as 7, and "-5" is accepted, so the exchange itself applies no range
    // limits.
    SetText(dlg, IDC_START_HOUR, " 7 ");
    SetText(dlg, IDC_END_SEC, "-5");
    SetText(dlg, IDC_RATE, "22050");
    SetText(dlg, IDC_CHANNELS, "ステレオ");
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.m_startHour, 7);
    EXPECT_EQ(dlg.m_endSec, -5);
    // With no profile, the folder holds its default.
    EXPECT_EQ(dlg.m_folder, "c:\\");
    EXPECT_EQ(dlg.m_rate, "22050");
    EXPECT_EQ(dlg.m_bits, "8");
    EXPECT_EQ(dlg.m_channels, "ステレオ");
    EXPECT_TRUE(user.Boxes().empty());
    dlg.DestroyWindow();
}

TEST_F(MainDialogTest, EnterRightAfterStartUpClicksReserve)
{
    CObservedDlg dlg;
    user.Drive([&](CDialog& live) {
        EXPECT_EQ(nivora::test::FocusedId(live), IDC_START_HOUR);
        // Return from the start-hour box and keypad Enter from the bits combo each click 予約,
        // giving two clicks, and the dialog stays open.
        nivora::test::PressKey(live, Qt::Key_Return);
        nivora::test::Focus(live, IDC_BITS);
        nivora::test::PressKey(live, Qt::Key_Enter);
        EXPECT_FALSE(live.HasEnded());
        live.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    EXPECT_EQ(dlg.m_reserveClicks, 2);
}

TEST_F(MainDialogTest, EnterDoesNothingWhileTheFormIsDisabled)
{
    CObservedDlg dlg;
    user.Drive([&](CDialog& live) {
        // With the form disabled, Return clicks the focused 終了 button, which ends the dialog with
        // IDOK and never reaches 予約.
        dlg.EnableForm(FALSE);
        nivora::test::Focus(live, IDC_STOP);
        nivora::test::Focus(live, IDOK);
        nivora::test::PressKey(live, Qt::Key_Return);  // the focused "終了" is clicked
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_reserveClicks, 0);
}

struct EndCase {
    const char* name;
    std::function<void(CDialog&)> action;
    int result;
};

class EndsTest : public MainDialogTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndsTest, DialogEndsWithItsCode)
{
    user.Drive(GetParam().action);
    CRecorderDlg dlg;
    EXPECT_EQ(dlg.DoModal(), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, EndsTest,
    ::testing::Values(EndCase{ "Escape", [](CDialog& d) { nivora::test::PressKey(d, Qt::Key_Escape); }, IDCANCEL },
                      EndCase{ "CloseBox", [](CDialog& d) { nivora::WidgetOf(&d)->close(); }, IDCANCEL },
                      EndCase{ "EndButton", [](CDialog& d) { nivora::test::Click(d, IDOK); }, IDOK }),
    [](const auto& info) { return std::string(info.param.name); });

// Presses and releases the left button on the up-down's upper or lower arrow. The point is centred
// across the control, one pixel from the top for up and two from the bottom for down.
void ClickArrow(CWnd& dlg, int spinId, bool up)
{
    QWidget* spin = nivora::WidgetOf(dlg.GetDlgItem(spinId));
    const QPointF at(spin->width() / 2.0, up ? 1.0 : spin->height() - 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, spin->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(spin, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, spin->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(spin, &release);
}

TEST_F(MainDialogTest, UpDownsWrapAroundTheirRanges)
{
    // The start hour is 23 and every end field is 0, so each step crosses the end of a range: 23
    // up gives 0, and 0 down gives 59, 59 and 23.
    nivora::test::WriteProfileBytes("[Pelnaro_Section]\r\nstart=230000\r\nend=0\r\n");
    CRecorderDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    ClickArrow(dlg, IDC_SPIN_START_HOUR, true);
    EXPECT_EQ(Text(dlg, IDC_START_HOUR), "0");
    ClickArrow(dlg, IDC_SPIN_END_MIN, false);
    EXPECT_EQ(Text(dlg, IDC_END_MIN), "59");
    nivora::test::Focus(dlg, IDC_END_SEC);
    nivora::test::PressKey(dlg, Qt::Key_Down);
    EXPECT_EQ(Text(dlg, IDC_END_SEC), "59");
    nivora::test::Focus(dlg, IDC_END_HOUR);
    nivora::test::PressKey(dlg, Qt::Key_Down);
    EXPECT_EQ(Text(dlg, IDC_END_HOUR), "23");
    dlg.DestroyWindow();
}

TEST_F(MainDialogTest, F1AsksForTheMainDialogsHelpTopic)
{
    std::vector<nivora::HelpRequest> requests;
    nivora::SetHelpObserverForTesting([&](const nivora::HelpRequest& r) { requests.push_back(r); });
    CRecorderDlg dlg;
    AfxGetApp()->m_pMainWnd = &dlg;
    user.Drive([](CDialog& live) {
        nivora::test::PressKey(live, Qt::Key_F1);
        live.EndDialog(IDCANCEL);
    });
    // Queued answer for the box reporting that help could not be started.
    user.Answer(IDOK);
    dlg.DoModal();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].data, 0x20000u + 102u);
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].text, "ﾍﾙﾌﾟの起動に失敗しました。");
    // The failure box is owned by the main dialog.
    EXPECT_EQ(user.Boxes()[0].owner, &dlg);
    // DoModal leaves the application's main window pointer null after the dialog ends.
    EXPECT_EQ(AfxGetApp()->m_pMainWnd, nullptr);
}

TEST_F(MainDialogTest, MinimisedWindowShowsTheIconInTheMiddle)
{
    CRecorderDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    QWidget* window = nivora::WidgetOf(&dlg);
    window->showMinimized();
    ASSERT_TRUE(dlg.IsIconic());
    // The window's own painting, without its controls over it.
    QImage painted(window->size(), QImage::Format_ARGB32);
    // Without DrawChildren, only the window's own painting is rendered, so the controls do not
    // cover the icon.
    window->render(&painted, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    // The handle returned for WM_QUERYDRAGICON is a QIcon pointer, and it must be the same icon
    // that LoadIcon returns for IDR_MAINFRAME.
    const QIcon* icon = reinterpret_cast<const QIcon*>(dlg.SendMessage(WM_QUERYDRAGICON));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(reinterpret_cast<HICON>(const_cast<QIcon*>(icon)), AfxGetApp()->LoadIcon(IDR_MAINFRAME));
    const QImage expected = icon->pixmap(32, 32).toImage();
    // The icon is centred, rounding up on odd leftovers; a width of 101 gives x = (101-32+1)/2 =
    // 35.
    const int x = (window->width() - 32 + 1) / 2;
    const int y = (window->height() - 32 + 1) / 2;
    int same = 0;
    int opaque = 0;
    for (int dy = 0; dy < 32; ++dy) {
        for (int dx = 0; dx < 32; ++dx) {
            const QColor want = expected.pixelColor(dx, dy);
            // Only fully opaque icon pixels are compared, because partly transparent ones blend
            // with the background.
            if (want.alpha() < 255)
                continue;
            ++opaque;
            same += painted.pixelColor(x + dx, y + dy).rgb() == want.rgb();
        }
    }
    // More than 100 opaque pixels are required, so the comparison cannot pass on an almost empty
    // icon.
    EXPECT_GT(opaque, 100);
    EXPECT_EQ(same, opaque);
    // The corner is background, not icon.
    EXPECT_EQ(painted.pixelColor(1, 1), window->palette().window().color());
    dlg.DestroyWindow();
}

} // namespace
