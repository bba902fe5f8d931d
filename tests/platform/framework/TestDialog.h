#pragma once
// A small dialog of the framework tests: two number boxes, a text box, a
// sorted combo box, an up-down on the second number box and four buttons.
// Its handlers log what reached them through the message map.
#include "platform/framework/Framework.h"

#include <string>
#include <vector>

namespace fwtest {

enum : int {
    kTemplate = 9001,
    kNestedTemplate = 9002,
    kFirst = 2001,
    kSecond = 2002,
    kSpin = 2003,
    kText = 2004,
    kCombo = 2005,
    kGo = 2006,        // the default push button
    kOther = 2007,
    kDisabled = 2008,
};

class CTestDlg : public CDialog {
public:
    explicit CTestDlg(UINT templateId = kTemplate, CWnd* parent = nullptr) : CDialog(templateId, parent) {}

    int m_first = 11;
    int m_second = 22;
    CString m_text = "text";
    CString m_combo;
    CSpinButtonCtrl m_spin;
    std::vector<std::string> m_log;

    using CWnd::Default;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        if (GetTemplateId() != kTemplate)
            return;
        DDX_Control(pDX, kSpin, m_spin);
        DDX_Text(pDX, kFirst, m_first);
        DDX_Text(pDX, kSecond, m_second);
        DDX_Text(pDX, kText, m_text);
        DDX_CBString(pDX, kCombo, m_combo);
    }

    afx_msg void OnGo() { m_log.push_back("go"); }
    afx_msg void OnOther() { m_log.push_back("other"); }
    afx_msg void OnTimer(UINT_PTR id)
    {
        m_log.push_back("timer " + std::to_string(id));
        CDialog::OnTimer(id);
    }
    void OnCancel() override
    {
        m_log.push_back("cancel");
        CDialog::OnCancel();
    }

    DECLARE_MESSAGE_MAP()
};

} // namespace fwtest
