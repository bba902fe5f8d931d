#pragma once
// The control classes. Each object is bound to a control of a dialog
// (DDX_Control) and forwards to it; called while unbound
// they do nothing and return the error value given.
#include "platform/framework/Wnd.h"

class CButton : public CWnd {
public:
    UINT GetButtonStyle() const;  // BS_* of the template (0 when unbound)
};

class CEdit : public CWnd {
public:
    // Selects bytes [start, end) of the text; end -1 selects to the end.
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    void GetSel(int& start, int& end) const;  // byte offsets; 0, 0 when unbound
    void ReplaceSel(LPCSTR text);
};

class CStatic : public CWnd {
public:
    HICON SetIcon(HICON icon);  // SS_ICON statics; returns the previous icon
    HICON GetIcon() const;
};

// A drop-down combo box (CBS_DROPDOWN): an edit field and a list. With
// CBS_SORT the list keeps byte order of the items, whatever the order they
// are added in. Without CBS_AUTOHSCROLL typing stops at the field's visible
// width. The window text is the edit field's text.
class CComboBox : public CWnd {
public:
    int AddString(LPCSTR text);              // index of the new item, CB_ERR
    int DeleteString(UINT index);            // items left, CB_ERR
    int GetCount() const;                    // CB_ERR when unbound
    int GetCurSel() const;                   // CB_ERR when none
    int SetCurSel(int index);                // -1 clears the selection; CB_ERR
    void GetLBText(int index, CString& text) const;
    // First item from after `startAfter` (-1: from the top) that begins with
    // `prefix`, without regard to case; CB_ERR when none.
    int FindString(int startAfter, LPCSTR prefix) const;
    // FindString, then selects that item and shows it in the edit field.
    int SelectString(int startAfter, LPCSTR prefix);
};

// The up-down control ("msctls_updown32"): two arrows against its buddy's
// right edge (UDS_ALIGNRIGHT). With UDS_SETBUDDYINT every new position is
// written into the buddy as a plain decimal number; UDS_WRAP wraps from one
// end of the range to the other; UDS_ARROWKEYS makes Up and Down in the
// buddy step it. Positions are 16-bit, as on the original platform.
class CSpinButtonCtrl : public CWnd {
public:
    CWnd* SetBuddy(CWnd* buddy);  // returns the previous buddy
    CWnd* GetBuddy() const;
    void SetRange(int lower, int upper);  // each taken as a 16-bit value
    // Takes the low 16 bits of `pos` as a signed position, clamps it into the
    // range, shows it in the buddy; returns the previous position.
    int SetPos(int pos);
    // The position; re-read from the buddy's text first when that holds a
    // number inside the range.
    int GetPos() const;
};
