// Template IDD_RECORDER_DIALOG (102): the main dialog's layout, in dialog
// units, and the lists its combo boxes start with.
#include "platform/framework/Framework.h"
#include "ui/resource.h"

namespace {

// Every control below is a visible child.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kEdit = kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
// UDS_AUTOBUDDY takes the control just before the spin as its buddy, so each spin must directly
// follow its edit in the list. UDS_ALIGNRIGHT moves the spin onto the buddy's right edge, which is
// why their rectangles overlap.
constexpr DWORD kUpDown = kChild | UDS_WRAP | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS;
constexpr DWORD kFrame = kChild | BS_GROUPBOX;
// CBS_SORT sorts entries as text, so the rate list drops down as "11025" through "48000" followed
// by "8000". CBS_DROPDOWN also lets a value not in the list be typed.
constexpr DWORD kCombo = kChild | CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP;
// WS_GROUP starts a new group at each label.
constexpr DWORD kLabel = kChild | SS_LEFT | WS_GROUP;

// The dialog is 111 by 173 units. WS_MINIMIZEBOX allows the iconic state that OnPaint draws, and
// WS_EX_APPWINDOW gives it a taskbar button. The rate combo's height of 109 with
// CBS_NOINTEGRALHEIGHT sizes its drop-down list exactly.
const nivora::DialogTemplate kRecorderDialog = {
    IDD_RECORDER_DIALOG,
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT,
    WS_EX_APPWINDOW,
    0, 0, 111, 173,
    "Nivora",
    9, "ＭＳ Ｐゴシック", 400, false, 1,
    true,
    {
        { IDC_START_HOUR, WC_EDITA, "", 8, 14, 22, 12, kEdit },
        { IDC_SPIN_START_HOUR, UPDOWN_CLASSA, "Spin1", 20, 14, 9, 11, kUpDown },
        { IDC_START_MIN, WC_EDITA, "", 39, 14, 21, 12, kEdit },
        { IDC_SPIN_START_MIN, UPDOWN_CLASSA, "Spin2", 50, 15, 9, 9, kUpDown },
        { IDC_START_SEC, WC_EDITA, "", 70, 13, 25, 12, kEdit },
        { IDC_SPIN_START_SEC, UPDOWN_CLASSA, "Spin3", 80, 14, 9, 10, kUpDown },
        { IDC_STATIC, WC_BUTTONA, "開始時刻", 6, 5, 99, 24, kFrame },
        { IDC_STATIC, WC_BUTTONA, "終了時刻", 6, 31, 99, 26, kFrame },
        { IDC_END_HOUR, WC_EDITA, "", 8, 42, 22, 12, kEdit },
        { IDC_SPIN_END_HOUR, UPDOWN_CLASSA, "Spin4", 20, 44, 9, 10, kUpDown },
        { IDC_END_MIN, WC_EDITA, "", 39, 42, 21, 12, kEdit },
        { IDC_SPIN_END_MIN, UPDOWN_CLASSA, "Spin5", 51, 42, 9, 12, kUpDown },
        { IDC_END_SEC, WC_EDITA, "", 72, 42, 23, 12, kEdit },
        { IDC_SPIN_END_SEC, UPDOWN_CLASSA, "Spin6", 82, 42, 9, 12, kUpDown },
        { IDC_STATIC, WC_BUTTONA, "保存するフォルダのパス", 6, 59, 99, 25, kFrame },
        { IDC_FOLDER, WC_EDITA, "", 13, 69, 85, 12, kEdit },
        { IDC_STATIC, WC_BUTTONA, "サンプリングレート(Hz)", 6, 90, 99, 27, kFrame },
        { IDC_RATE, WC_COMBOBOXA, "", 12, 100, 86, 109, kCombo | CBS_NOINTEGRALHEIGHT },
        { IDC_STATIC, WC_BUTTONA, "ビット数", 6, 120, 49, 29, kFrame },
        { IDC_STATIC, WC_BUTTONA, "ｽﾃﾚｵ/ﾓﾉﾗﾙ", 55, 120, 50, 29, kFrame },
        { IDC_RESERVE, WC_BUTTONA, "予約", 6, 150, 36, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP },
        { IDC_STOP, WC_BUTTONA, "停止/中止", 44, 150, 34, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP },
        { IDOK, WC_BUTTONA, "終了", 80, 150, 25, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP },
        { IDC_STATIC, WC_STATICA, "時", 31, 14, 8, 11, kLabel },
        { IDC_STATIC, WC_STATICA, "分", 62, 14, 8, 9, kLabel },
        { IDC_STATIC, WC_STATICA, "秒", 96, 15, 9, 11, kLabel },
        { IDC_STATIC, WC_STATICA, "時", 31, 42, 8, 11, kLabel },
        { IDC_STATIC, WC_STATICA, "分", 62, 41, 8, 9, kLabel },
        { IDC_STATIC, WC_STATICA, "秒", 96, 44, 9, 10, kLabel },
        { IDC_BITS, WC_COMBOBOXA, "", 10, 130, 40, 47, kCombo },
        { IDC_CHANNELS, WC_COMBOBOXA, "", 60, 130, 40, 51, kCombo },
    },
    {
        { IDC_RATE, { "8000", "11025", "12000", "16000", "22050", "24000", "32000", "44100", "48000" } },
        { IDC_BITS, { "8", "16" } },
        { IDC_CHANNELS, { "ステレオ", "モノラル" } },
    },
};

// Registered when this file's globals are initialised, before the screenshot tool or the program
// creates the dialog.
const nivora::DialogTemplateRegistrar registered(kRecorderDialog);

} // namespace
