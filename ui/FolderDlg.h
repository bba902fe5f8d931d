#pragma once
// CFolderDlg: the prompt for another folder when a take cannot be saved
// (template IDD_FOLDER_DIALOG). It checks nothing: it hands back the typed
// text and which button ended it.
//
// Contract: one object per question. m_folder starts empty and the caller
// writes nothing into it, so every prompt opens with an empty box. DoModal
// returns IDOK (m_folder then holds the box's text exactly as typed, possibly
// empty), IDCANCEL (Cancel, Esc or the close box; m_folder stays empty) or -1
// when the dialog cannot be created. Constructed without a parent it is owned
// by the application's main window, the main dialog, and centred over it.
#include "platform/framework/Framework.h"
#include "ui/resource.h"

class CFolderDlg : public CDialog {
public:
    explicit CFolderDlg(CWnd* pParent = nullptr);
    ~CFolderDlg() override;

    enum { IDD = IDD_FOLDER_DIALOG };

    CString m_folder;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    DECLARE_MESSAGE_MAP()
};
