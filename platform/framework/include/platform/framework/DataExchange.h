#pragma once
// Data exchange between a dialog's controls and its members, run by
// CWnd::UpdateData: TRUE moves the controls into the members (save
// direction), FALSE the members into the controls (load direction).
#include "platform/framework/Wnd.h"
#include "platform/framework/IntegerField.h"

class CDataExchange {
public:
    CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate);

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;

    // The control `nIDC` of the dialog, remembered as the one a failure
    // puts the focus on; nullptr when the dialog has no such control.
    HWND PrepareCtrl(int nIDC);
    HWND PrepareEditCtrl(int nIDC);

    // Ends the exchange as failed: the focus goes to the last prepared
    // control (an edit box gets its whole text selected) and UpdateData
    // returns FALSE. Does not return.
    [[noreturn]] void Fail();

private:
    HWND m_hWndLastControl = nullptr;
    BOOL m_bEditLastControl = FALSE;
};

// Binds `control` to the dialog's control `nIDC`; only the first exchange
// does anything.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& control);

// Integer field: save direction per IntegerField.h; a failing field shows
// "整数を入力してください。" (MB_ICONEXCLAMATION | MB_OK, captioned with the
// application name) and then fails the exchange. Load direction: "%d".
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);

// Text field: the whole text, unchanged, both ways.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);

// Combo text field: save direction, the edit field's text unchanged; load
// direction, the first list item that begins with `value` (without regard
// to case) is selected, else `value` is put into the edit field.
void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value);
