/*
 * Runs dialogs built from a template looked up by m_nIDHelp. CreateFromTemplate makes the
 * DialogWidget and its controls. FinishInit runs OnInitDialog, shows the window and sets the first
 * focus. DoModal then runs the current user's modal loop until EndDialog stores the result. Modal
 * dialogs sit on a stack while they run, innermost last, which GetRunningModal reads. Modeless
 * dialogs are only hidden when they end, and are destroyed with the object.
 */
#include "platform/framework/Dialog.h"

#include "platform/framework/Controls.h"
#include "DialogWidget.h"
#include "Internal.h"
#include "platform/framework/EventGate.h"
#include "platform/framework/UserSeam.h"
#include "platform/framework/WinApp.h"

#include <QEventLoop>
#include <QLineEdit>

#include <algorithm>
#include <vector>

namespace {

std::vector<CDialog*>& RunningModals()
{
    static std::vector<CDialog*> running;
    return running;
}

Qt::WindowFlags FlagsFor(const nivora::DialogTemplate& t, bool owned)
{
    // An owned window without WS_EX_APPWINDOW becomes a dialog window. CustomizeWindowHint limits
    // the title-bar buttons to those the template's style bits ask for.
    Qt::WindowFlags flags = (owned && !(t.exStyle & WS_EX_APPWINDOW)) ? Qt::Dialog : Qt::Window;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (t.style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (t.style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if (t.style & WS_MAXIMIZEBOX)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

} // namespace

// OK and Cancel commands reach OnOK and OnCancel through this map.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog()
{
    DestroyDialogWindow();
}

CDialog* CDialog::GetRunningModal()
{
    return RunningModals().empty() ? nullptr : RunningModals().back();
}

CWnd* CDialog::ResolveOwner() const
{
    // The parent is used only while it has a window. Otherwise the main window is used, unless it
    // is this dialog or has no window.
    if (m_pParentWnd && m_pParentWnd->m_hWnd)
        return m_pParentWnd;
    CWnd* main = AfxGetMainWnd();
    return (main && main != this && main->m_hWnd) ? main : nullptr;
}

BOOL CDialog::CreateFromTemplate(QWidget* owner, bool modal)
{
    const nivora::DialogTemplate* t = nivora::FindDialogTemplate(m_nIDHelp);
    // Fails without a template, or when the dialog already has a window.
    if (!t || m_hWnd)
        return FALSE;
    nivora::EnsureDialogSupport();
    const nivora::BaseUnits base = nivora::DialogBaseUnits(t->faceName, t->pointSize, t->weight, t->italic);
    auto* window = new nivora::DialogWidget(owner ? owner->window() : nullptr, FlagsFor(*t, owner != nullptr));
    QFont font(nivora::ToQt(t->faceName));
    font.setPointSize(t->pointSize);
    // A weight of zero or less is taken as 400.
    font.setWeight(static_cast<QFont::Weight>(t->weight > 0 ? t->weight : 400));
    font.setItalic(t->italic);
    window->setFont(font);
    window->setWindowTitle(nivora::ToQt(t->caption));
    // The template's size is in dialog units, converted with the base units of the template's
    // font.
    window->setFixedSize(nivora::DialogUnitsToPixelsX(t->cx, base), nivora::DialogUnitsToPixelsY(t->cy, base));
    if (modal)
        window->setWindowModality(Qt::ApplicationModal);
    AttachWidget(window);
    nivora::BuildControls(*t, window, base);
    // Reset on each creation, so a dialog run again starts as not ended, with a result of -1.
    m_ended = false;
    m_nModalResult = -1;
    return TRUE;
}

// WM_INITDIALOG, then what the dialog manager does before the dialog is
// seen: the focus on the first tab stop, centring, showing.
void CDialog::FinishInit()
{
    QWidget* window = Widget();
    const BOOL defaultFocus = OnInitDialog();
    // OnInitDialog may end or destroy the dialog, and then nothing is shown.
    if (m_ended || !(window = Widget()))
        return;
    // Centred before it is shown, and again once its frame is known.
    CenterWindow();
    window->show();
    CenterWindow();
    window->activateWindow();
    // OnInitDialog returns FALSE when it has set the focus itself.
    if (!defaultFocus)
        return;
    const nivora::DialogTemplate* t = nivora::FindDialogTemplate(m_nIDHelp);
    // Focus goes to the first tab-stop item, in template order, that is enabled and visible. If
    // that item or its focus proxy is a line edit, its text is selected.
    for (const nivora::DialogItem& item : t->items) {
        CWnd* control = (item.style & WS_TABSTOP) ? GetDlgItem(item.id) : nullptr;
        QWidget* widget = nivora::WidgetOf(control);
        if (widget && widget->isEnabled() && widget->isVisible()) {
            widget->setFocus(Qt::TabFocusReason);
            if (auto* edit = qobject_cast<QLineEdit*>(widget->focusProxy() ? widget->focusProxy() : widget))
                edit->selectAll();
            break;
        }
    }
}

int CDialog::DoModal()
{
    // A dialog that already has a window or is already running returns -1.
    if (m_hWnd || m_running)
        return -1;
    CWnd* owner = ResolveOwner();
    if (!CreateFromTemplate(nivora::WidgetOf(owner), true))
        return -1;
    // The owner's enabled state is saved, so an owner that was disabled before stays disabled
    // afterwards.
    const bool ownerWasEnabled = owner && owner->IsWindowEnabled();
    if (owner)
        owner->EnableWindow(FALSE);
    m_running = true;
    RunningModals().push_back(this);
    FinishInit();
    if (!m_ended && m_hWnd)
        nivora::CurrentUser().RunModalDialog(*this);
    // Leaving the loop without EndDialog counts as Cancel.
    if (!m_ended)
        EndDialog(IDCANCEL);
    RunningModals().erase(std::find(RunningModals().begin(), RunningModals().end(), this));
    m_running = false;
    if (owner && ownerWasEnabled)
        owner->EnableWindow(TRUE);
    DestroyDialogWindow();
    // If this dialog was the application's main window, that pointer is cleared so it does not
    // outlive the window.
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
    if (QWidget* ownerWidget = nivora::WidgetOf(owner))
        ownerWidget->activateWindow();
    return m_nModalResult;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    if (m_hWnd)
        return FALSE;
    m_nIDHelp = nIDTemplate;
    m_pParentWnd = pParentWnd;
    if (!CreateFromTemplate(nivora::WidgetOf(pParentWnd), false))
        return FALSE;
    m_modeless = true;
    FinishInit();
    return m_hWnd != nullptr;
}

void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    m_ended = true;
    // m_loop is set only while RunNestedModalLoop runs. Exiting it hands back the result and
    // returns control to DoModal.
    if (m_loop)
        m_loop->exit(nResult);
    // A modeless dialog is hidden, not destroyed, when it ends.
    if (m_modeless && Widget())
        Widget()->hide();
}

void CDialog::DestroyDialogWindow()
{
    if (m_hWnd)
        DestroyWindow();
    m_modeless = false;
}

BOOL CDialog::OnInitDialog()
{
    // The template's combo strings are filled in first, so the exchange that follows can select
    // among them.
    ExecuteDlgInit();
    UpdateData(FALSE);
    return TRUE;
}

BOOL CDialog::ExecuteDlgInit()
{
    const nivora::DialogTemplate* t = nivora::FindDialogTemplate(m_nIDHelp);
    if (!t)
        return FALSE;
    for (const nivora::DialogInitEntry& entry : t->init) {
        // Entries naming a control that is not a combo box are skipped.
        auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(entry.controlId));
        for (const std::string& text : entry.strings) {
            if (combo)
                combo->AddString(text.c_str());
        }
    }
    return TRUE;
}

void CDialog::OnOK()
{
    // When validation fails, the dialog stays open.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        // Closing the window is sent as a click on Cancel, so a class's OnCancel decides what
        // happens.
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(IDCANCEL) ? GetDlgItem(IDCANCEL)->m_hWnd : nullptr));
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode)
{
    if (CWnd::OnCmdMsg(nID, nCode))
        return TRUE;
    // Commands the dialog does not handle go on to the application (F1's
    // ID_HELP, for one).
    CWinApp* app = AfxGetApp();
    // Without an application object, the command stays unhandled.
    return app ? app->OnCmdMsg(nID, nCode) : FALSE;
}

namespace nivora {

void RunNestedModalLoop(CDialog& dialog)
{
    // A dialog that has already ended or has no window returns at once.
    if (dialog.HasEnded() || !dialog.m_hWnd)
        return;
    QEventLoop loop;
    // The loop is published for EndDialog only while it runs, and cleared before the local loop
    // goes away.
    DialogAccess::Loop(dialog) = &loop;
    RunNestedLoop([&loop] { loop.exec(QEventLoop::DialogExec); });
    DialogAccess::Loop(dialog) = nullptr;
}

} // namespace nivora
