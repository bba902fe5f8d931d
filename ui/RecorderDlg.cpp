// CRecorderDlg: construction, data exchange, initialisation and the
// minimised window's picture.
#include "ui/RecorderDlg.h"

#include "app/SettingsStore.h"

// Leaving IDC_STOP and IDOK out keeps "停止/中止" and "終了" usable while EnableForm(FALSE) has the rest
// disabled. The order matters only as the order EnableForm walks.
const int CRecorderDlg::kFormControls[17] = {
    IDC_FOLDER,
    IDC_SPIN_START_HOUR, IDC_SPIN_START_MIN, IDC_SPIN_START_SEC,
    IDC_SPIN_END_HOUR, IDC_SPIN_END_MIN, IDC_SPIN_END_SEC,
    IDC_START_HOUR, IDC_START_MIN, IDC_START_SEC,
    IDC_END_HOUR, IDC_END_MIN, IDC_END_SEC,
    IDC_RATE, IDC_BITS, IDC_CHANNELS,
    IDC_RESERVE,
};

BEGIN_MESSAGE_MAP(CRecorderDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_RESERVE, OnReserve)
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_STOP, OnStop)
    ON_WM_ENDSESSION()
END_MESSAGE_MAP()

CRecorderDlg::CRecorderDlg(CWnd* pParent)
    : CDialog(CRecorderDlg::IDD, pParent), m_hIcon(AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : nullptr)
{
}

CRecorderDlg::~CRecorderDlg() = default;

// DDX_Control attaches each member wrapper to its control. The DDX_Text and DDX_CBString lines
// copy values in the direction pDX carries. The int members therefore change only when the boxes
// are read.
void CRecorderDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CHANNELS, m_comboChannels);
    DDX_Control(pDX, IDC_BITS, m_comboBits);
    DDX_Control(pDX, IDC_RATE, m_comboRate);
    DDX_Control(pDX, IDC_RESERVE, m_btnReserve);
    DDX_Control(pDX, IDC_END_MIN, m_editEndMin);
    DDX_Control(pDX, IDC_END_HOUR, m_editEndHour);
    DDX_Control(pDX, IDC_START_HOUR, m_editStartHour);
    DDX_Control(pDX, IDC_START_MIN, m_editStartMin);
    DDX_Control(pDX, IDC_END_SEC, m_editEndSec);
    DDX_Control(pDX, IDC_START_SEC, m_editStartSec);
    DDX_Control(pDX, IDC_FOLDER, m_editFolder);
    DDX_Control(pDX, IDC_SPIN_END_SEC, m_spinEndSec);
    DDX_Control(pDX, IDC_SPIN_END_MIN, m_spinEndMin);
    DDX_Control(pDX, IDC_SPIN_END_HOUR, m_spinEndHour);
    DDX_Control(pDX, IDC_SPIN_START_SEC, m_spinStartSec);
    DDX_Control(pDX, IDC_SPIN_START_MIN, m_spinStartMin);
    DDX_Control(pDX, IDC_SPIN_START_HOUR, m_spinStartHour);
    DDX_Text(pDX, IDC_START_SEC, m_startSec);
    DDX_Text(pDX, IDC_END_SEC, m_endSec);
    DDX_Text(pDX, IDC_START_MIN, m_startMin);
    DDX_Text(pDX, IDC_END_MIN, m_endMin);
    DDX_Text(pDX, IDC_START_HOUR, m_startHour);
    DDX_Text(pDX, IDC_END_HOUR, m_endHour);
    DDX_Text(pDX, IDC_FOLDER, m_folder);
    DDX_CBString(pDX, IDC_RATE, m_rate);
    DDX_CBString(pDX, IDC_BITS, m_bits);
    DDX_CBString(pDX, IDC_CHANNELS, m_channels);
}

BOOL CRecorderDlg::OnInitDialog()
{
    // The base call runs the first exchange, which binds the member controls. Every spin, edit and
    // combo call below depends on that binding, so they must follow it.
    CDialog::OnInitDialog();

    AddAboutEntry();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // With UDS_SETBUDDYINT in the template, each SetPos writes its number into the buddy edit; for
    // example, SetPos(7) on the start-hour spin shows "7". UDS_WRAP makes 59 step up to 0.
    m_spinStartHour.SetRange(0, 23);
    m_spinEndHour.SetRange(0, 23);
    m_spinStartMin.SetRange(0, 59);
    m_spinEndMin.SetRange(0, 59);
    m_spinStartSec.SetRange(0, 59);
    m_spinEndSec.SetRange(0, 59);

    // The stored start time, or the store's defaults when nothing is stored, as the screenshot
    // tool relies on.
    const TimeOfDay start = ReadStartTime();
    m_spinStartHour.SetPos(start.hour);
    m_spinStartMin.SetPos(start.minute);
    m_spinStartSec.SetPos(start.second);

    const TimeOfDay end = ReadEndTime();
    m_spinEndHour.SetPos(end.hour);
    m_spinEndMin.SetPos(end.minute);
    m_spinEndSec.SetPos(end.second);

    // The dialog opens idle; kTitleArmed and kTitleRecording mark the later states.
    SetWindowText(kTitleIdle);

    m_editFolder.SetWindowText(ReadFolder());

    // The combos are CBS_DROPDOWN, so the stored text lands in the edit part even when it matches
    // no list entry.
    m_comboRate.SetWindowText(ReadRate());
    m_comboBits.SetWindowText(ReadBits());
    m_comboChannels.SetWindowText(ReadChannels());

    // TRUE lets the system give the focus to the first tab stop, the start-hour box.
    return TRUE;
}

// A control id that GetDlgItem cannot find is skipped, not an error.
void CRecorderDlg::EnableForm(BOOL enable)
{
    for (int id : kFormControls) {
        if (CWnd* control = GetDlgItem(id))
            control->EnableWindow(enable);
    }
}

// Minimised, the window shows the icon in the middle of its client area;
// otherwise the dialog paints itself.
void CRecorderDlg::OnPaint()
{
    if (IsIconic()) {
        CPaintDC dc(this);
        // The icon's background is erased through the paint DC before the icon is drawn.
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        // The +1 rounds the centring offset up. For example, a 37-wide client with a 32-wide icon
        // gives (37-32+1)/2 = 3, while a 36-wide client gives 2.
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

// The cursor shown while the minimised window is dragged.
HCURSOR CRecorderDlg::OnQueryDragIcon()
{
    // The same shared icon handle, cast; nothing new is loaded.
    return static_cast<HCURSOR>(m_hIcon);
}
