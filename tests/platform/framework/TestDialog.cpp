/*
 * Builds the dialogs the framework tests open by template id. CTestDlg's message map routes the Go
 * and Other buttons and WM_TIMER to its logging handlers, and two templates, the full test dialog
 * and a nested one with only an OK button, are registered under kTemplate and kNestedTemplate.
 */
#include "TestDialog.h"

namespace fwtest {

BEGIN_MESSAGE_MAP(CTestDlg, CDialog)
    ON_BN_CLICKED(kGo, OnGo)
    ON_BN_CLICKED(kOther, OnOther)
    ON_WM_TIMER()
END_MESSAGE_MAP()

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kEdit = kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;

// kSpin comes right after kSecond in the item list and carries UDS_AUTOBUDDY. The combo's strings
// are given unsorted and rely on CBS_SORT to order them.
const nivora::DialogTemplate kTestDialog = {
    kTemplate,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    0, 0, 160, 100,
    "Test",
    9, "ＭＳ Ｐゴシック", 400, false, 1,
    false,
    {
        { kFirst, WC_EDITA, "", 4, 4, 40, 12, kEdit },
        { kSecond, WC_EDITA, "", 50, 4, 40, 12, kEdit },
        { kSpin, UPDOWN_CLASSA, "", 80, 4, 9, 12,
          kChild | UDS_WRAP | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS },
        { kText, WC_EDITA, "", 4, 20, 100, 12, kEdit },
        { kCombo, WC_COMBOBOXA, "", 4, 36, 60, 60, kChild | CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP },
        { -1, WC_STATICA, "label", 110, 4, 40, 8, kChild | SS_LEFT },
        { kGo, WC_BUTTONA, "Go", 4, 80, 30, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP },
        { kOther, WC_BUTTONA, "Other", 40, 80, 30, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP },
        { kDisabled, WC_BUTTONA, "Off", 76, 80, 20, 14, kChild | WS_DISABLED | WS_TABSTOP },
        { IDOK, WC_BUTTONA, "OK", 100, 80, 25, 14, kChild | WS_TABSTOP },
        { IDCANCEL, WC_BUTTONA, "Cancel", 130, 80, 25, 14, kChild | WS_TABSTOP },
    },
    {
        { kCombo, { "b", "C", "a", "10", "9" } },
    },
};

const nivora::DialogTemplate kNestedDialog = {
    kNestedTemplate,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    0, 0, 80, 40,
    "Nested",
    9, "ＭＳ Ｐゴシック", 400, false, 1,
    false,
    {
        { IDOK, WC_BUTTONA, "OK", 4, 20, 30, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP },
    },
    {},
};

// Namespace-scope objects, so both templates are registered during static initialization, before
// any test creates a dialog from them.
const nivora::DialogTemplateRegistrar registered(kTestDialog);
const nivora::DialogTemplateRegistrar registeredNested(kNestedDialog);

} // namespace
} // namespace fwtest
