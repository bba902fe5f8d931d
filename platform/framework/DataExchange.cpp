/*
 * Moves values between a dialog's members and its controls. UpdateData runs DoDataExchange with a
 * CDataExchange. Each DDX function prepares its control, which records it as the last control,
 * then copies one way or the other. On bad input, Fail focuses that control and throws
 * ExchangeFailed. UpdateData catches it and returns FALSE, so the exchanges after the failing one
 * never run.
 */
#include "platform/framework/DataExchange.h"

#include "platform/framework/Controls.h"
#include "Internal.h"
#include "platform/framework/WinApp.h"

#include <QLineEdit>

namespace {

// Thrown by CDataExchange::Fail, caught by UpdateData: never leaves the
// framework.
struct ExchangeFailed {};

// Shown in a message box when an integer field does not parse.
constexpr const char* kNotAnInteger = "整数を入力してください。";

CWnd* Control(HWND hWnd)
{
    return CWnd::FromHandle(hWnd);
}

} // namespace

BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const ExchangeFailed&) {
        return FALSE;
    }
    return TRUE;
}

CDataExchange::CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlgWnd)
{
}

HWND CDataExchange::PrepareCtrl(int nIDC)
{
    // A missing control gives a warning and a null handle, and the DDX functions then skip that
    // field instead of failing.
    CWnd* control = m_pDlgWnd ? m_pDlgWnd->GetDlgItem(nIDC) : nullptr;
    if (!control) {
        qWarning("nivora: data exchange with control %d, which the dialog does not have", nIDC);
        return nullptr;
    }
    m_hWndLastControl = control->m_hWnd;
    // Cleared here so that Fail selects text only in a control prepared through PrepareEditCtrl.
    m_bEditLastControl = FALSE;
    return control->m_hWnd;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC)
{
    HWND hWnd = PrepareCtrl(nIDC);
    m_bEditLastControl = hWnd != nullptr;
    return hWnd;
}

void CDataExchange::Fail()
{
    // When loading values into the controls, the focus is left alone.
    if (m_bSaveAndValidate) {
        if (CWnd* control = CWnd::FromHandle(m_hWndLastControl)) {
            control->SetFocus();
            if (auto* edit = qobject_cast<QLineEdit*>(nivora::WidgetOf(control)); edit && m_bEditLastControl)
                edit->selectAll();
        }
    }
    throw ExchangeFailed{};
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& control)
{
    // An already attached member is left as it is, so repeated UpdateData calls do not attach it
    // again.
    if (control.m_hWnd)
        return;
    if (HWND hWnd = pDX->PrepareCtrl(nIDC))
        control.SubclassWindow(hWnd);
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value)
{
    CWnd* control = Control(pDX->PrepareEditCtrl(nIDC));
    if (!control)
        return;
    if (!pDX->m_bSaveAndValidate) {
        CString text;
        text.Format("%d", value);
        control->SetWindowText(text);
        return;
    }
    char window[nivora::kIntegerFieldWindow + 1];
    // Only the length GetWindowText returns is parsed, from a buffer one byte larger than
    // kIntegerFieldWindow.
    const int length = control->GetWindowText(window, sizeof window);
    const std::optional<int> parsed = nivora::ParseIntegerField(std::string_view(window, static_cast<size_t>(length)));
    if (!parsed) {
        AfxMessageBox(kNotAnInteger, MB_ICONEXCLAMATION);
        // Fail throws, so the next line runs only with a parsed value.
        pDX->Fail();
    }
    value = *parsed;
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    CWnd* control = Control(pDX->PrepareEditCtrl(nIDC));
    if (!control)
        return;
    if (pDX->m_bSaveAndValidate)
        control->GetWindowText(value);
    else
        control->SetWindowText(value);
}

void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value)
{
    CWnd* control = Control(pDX->PrepareCtrl(nIDC));
    if (!control)
        return;
    if (pDX->m_bSaveAndValidate) {
        control->GetWindowText(value);
        return;
    }
    // Loading a combo selects the first item that starts with the value. When the control is not a
    // combo or no item matches, the text is set directly.
    auto* combo = dynamic_cast<CComboBox*>(control);
    if (!combo || combo->SelectString(-1, value) == CB_ERR)
        control->SetWindowText(value);
}
