#include "platform/framework/WinApp.h"

#include "platform/framework/Dialog.h"
#include "platform/framework/HelpViewer.h"
#include "Internal.h"
#include "platform/framework/EventGate.h"
#include "platform/framework/UserSeam.h"
#include "platform/profile/PrivateProfile.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace {

CWinApp* g_app = nullptr;

constexpr DWORD kProfileBufferSize = 4096;

// Handlers store their settings in one go, as a group of writes. Holding the
// settings file against other copies' writes from the first write of a group
// until control is back in the event loop makes the group land as one
// version: two copies left at the same moment leave the settings of one of
// them, never a mix.
// Never destroyed: a group still held when the process ends (the last
// handler writes, then the program ends) is released by the system, not by a
// static destructor that may run after the lock's own statics are gone.
std::shared_ptr<void>& ProfileWriteGroup()
{
    static auto* group = new std::shared_ptr<void>;
    return *group;
}

// A handler that waits for long work has not given control back: the gate
// holds the release until the work is done and the loop is reached after it.
void ReleaseProfileWritesWhenIdle()
{
    QCoreApplication* app = QCoreApplication::instance();
    QTimer::singleShot(0, app, [app] { nivora::DeliverNonInput(app, [] { ProfileWriteGroup().reset(); }); });
}

void HoldProfileWritesUntilIdle(LPCSTR profileName)
{
    std::shared_ptr<void>& group = ProfileWriteGroup();
    if (group || !QCoreApplication::instance())
        return;
    group = nivora::profile::HoldProfileWrites(profileName);
    if (group)
        ReleaseProfileWritesWhenIdle();
}
constexpr const char* kHelpFailed = "ﾍﾙﾌﾟの起動に失敗しました。";

} // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR appName)
{
    if (!g_app)
        g_app = this;
    if (appName) {
        m_names.appName = appName;
        m_pszAppName = m_names.appName.c_str();
    }
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

void CWinApp::SetAppNames(const nivora::AppNames& names)
{
    m_names = names;
    m_pszExeName = m_names.exeName.c_str();
    m_pszAppName = m_names.appName.c_str();
    m_pszHelpFilePath = m_names.helpFilePath.c_str();
    m_pszProfileName = m_names.profileName.c_str();
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return 0;
}

int CWinApp::Run()
{
    QApplication::exec();
    return ExitInstance();
}

int CWinApp::GetProfileInt(LPCSTR section, LPCSTR entry, int nDefault)
{
    return static_cast<int>(GetPrivateProfileIntA(section, entry, nDefault, m_pszProfileName));
}

CString CWinApp::GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR def)
{
    char buffer[kProfileBufferSize];
    const DWORD length = GetPrivateProfileStringA(section, entry, def ? def : "", buffer, sizeof buffer, m_pszProfileName);
    return CString(buffer, static_cast<int>(std::min<DWORD>(length, kProfileBufferSize - 1)));
}

BOOL CWinApp::WriteProfileInt(LPCSTR section, LPCSTR entry, int nValue)
{
    HoldProfileWritesUntilIdle(m_pszProfileName);
    CString text;
    text.Format("%d", nValue);
    return WritePrivateProfileStringA(section, entry, text, m_pszProfileName);
}

BOOL CWinApp::WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value)
{
    HoldProfileWritesUntilIdle(m_pszProfileName);
    return WritePrivateProfileStringA(section, entry, value, m_pszProfileName);
}

HICON CWinApp::LoadIcon(UINT nIDResource) const
{
    return nivora::LoadIconResource(nIDResource);
}

void CWinApp::WinHelp(DWORD_PTR data, UINT command)
{
    CWnd* main = AfxGetMainWnd();
    if (!WinHelpA(main ? main->m_hWnd : nullptr, m_pszHelpFilePath, command, data))
        AfxMessageBox(kHelpFailed, MB_OK | MB_ICONEXCLAMATION);
}

void CWinApp::OnHelp()
{
    CDialog* dialog = nullptr;
    if (QWidget* focus = QApplication::focusWidget())
        dialog = dynamic_cast<CDialog*>(nivora::WndOf(focus->window()));
    if (!dialog)
        dialog = CDialog::GetRunningModal();
    if (!dialog)
        dialog = dynamic_cast<CDialog*>(m_pMainWnd);
    WinHelp(HID_BASE_RESOURCE + (dialog ? dialog->GetTemplateId() : 0), HELP_CONTEXT);
}

BOOL CWinApp::Enable3dControlsStatic()
{
    return TRUE;
}

CWinApp* AfxGetApp()
{
    return g_app;
}

LPCSTR AfxGetAppName()
{
    return g_app ? g_app->m_pszAppName : "";
}

CWnd* AfxGetMainWnd()
{
    return g_app ? g_app->m_pMainWnd : nullptr;
}

void AfxEnableControlContainer() {}

int AfxMessageBox(LPCSTR text, UINT type, UINT)
{
    CWnd* owner = CDialog::GetRunningModal();
    if (!owner)
        owner = AfxGetMainWnd();
    const nivora::MessageBoxRequest box{ owner, CString(text), CString(AfxGetAppName()), type };
    return nivora::CurrentUser().AnswerMessageBox(box);
}
