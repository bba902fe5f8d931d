#pragma once
// CAboutDlg: the About box (template IDD_ABOUTBOX): the program's icon, name
// and version, a rights notice and "OK". Made for one showing, run modally
// over the main window, then destroyed; it holds nothing.
#include "platform/framework/Framework.h"
#include "ui/resource.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    ~CAboutDlg() override;

    enum { IDD = IDD_ABOUTBOX };

    // The texts the template shows.
    static constexpr const char* kCaption = "Nivoraのﾊﾞｰｼﾞｮﾝ情報";
    static constexpr const char* kVersionText = "Nivora Version 3.1";
    static constexpr const char* kRightsNotice = "Copyright (C) The Nivora developers";

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    DECLARE_MESSAGE_MAP()
};
