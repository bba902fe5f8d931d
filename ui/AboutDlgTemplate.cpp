// Template IDD_ABOUTBOX (100): the About box's layout, in dialog units.
#include "ui/AboutDlg.h"

namespace {

// Every control below is a visible child of the box.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The box is 235 by 55 dialog units. The icon control's last field, IDR_MAINFRAME, names its
// image. OK at x 178 with width 50 ends at 228, leaving 7 units to the right edge, the same as its
// top margin.
const nivora::DialogTemplate kAboutBox = {
    IDD_ABOUTBOX,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    0, 0, 235, 55,
    CAboutDlg::kCaption,
    9, "ＭＳ Ｐゴシック", 400, false, 1,
    false,
    {
        { IDC_STATIC, WC_STATICA, "", 11, 17, 20, 20, kChild | SS_ICON, 0, IDR_MAINFRAME },
        { IDC_STATIC, WC_STATICA, CAboutDlg::kVersionText, 40, 10, 119, 8, kChild | SS_LEFT | SS_NOPREFIX | WS_GROUP },
        { IDC_STATIC, WC_STATICA, CAboutDlg::kRightsNotice, 40, 25, 119, 8, kChild | SS_LEFT | WS_GROUP },
        { IDOK, WC_BUTTONA, "OK", 178, 7, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP },
    },
    {},
};

// Registering when this file's globals are initialised makes IDD_ABOUTBOX known before any
// CAboutDlg is created.
const nivora::DialogTemplateRegistrar registered(kAboutBox);

} // namespace
