#pragma once
// CRecorderDlg: the main dialog (template IDD_RECORDER_DIALOG). It holds the
// form's values (the recording settings, members m_startSec to m_channels)
// and its handlers are spread over files by concern:
//   ui/RecorderDlg.cpp            construction, exchange, initialisation, painting
//   ui/RecorderDlgSysMenu.cpp     the About entry and OnSysCommand
//   recording/ReserveAndClock.cpp OnReserve, OnTimer
//   recording/SaveTake.cpp        SaveTake
//   recording/StopAndLeave.cpp    OnStop, OnOK, OnCancel
//   recording/SessionEnd.cpp      OnEndSession
#include "platform/framework/Framework.h"
#include "ui/resource.h"

class CRecorderDlg : public CDialog {
public:
    explicit CRecorderDlg(CWnd* pParent = nullptr);
    ~CRecorderDlg() override;

    enum { IDD = IDD_RECORDER_DIALOG };

    // The three titles that tell the recorder's state.
    static constexpr const char* kTitleIdle = "待機中-Nivora";
    static constexpr const char* kTitleArmed = "予約中-Nivora";
    static constexpr const char* kTitleRecording = "録音中-Nivora";

    // The 17 form controls that a reservation disables and its end enables:
    // the folder box, the six time boxes and their up-downs, the three combo
    // boxes and "予約". "停止/中止", "終了", frames and labels are not among them.
    static const int kFormControls[17];
    void EnableForm(BOOL enable);

    // Saves the stopped take of WaveFile into m_folder under the name made
    // from `moment`, asking for another folder until it succeeds or the user
    // gives up; `firstVerb` starts the first save command.
    void SaveTake(CTime moment, LPCSTR firstVerb);

    // TRUE from the moment a take is stopped until WaveFile is closed: the
    // take waits for the question about saving it or for its save.
    BOOL m_takeAwaitsSave = FALSE;

    // Controls, bound by the first exchange.
    CComboBox m_comboChannels;
    CComboBox m_comboBits;
    CComboBox m_comboRate;
    CButton m_btnReserve;
    CEdit m_editEndMin;
    CEdit m_editEndHour;
    CEdit m_editStartHour;
    CEdit m_editStartMin;
    CEdit m_editEndSec;
    CEdit m_editStartSec;
    CEdit m_editFolder;
    CSpinButtonCtrl m_spinEndSec;
    CSpinButtonCtrl m_spinEndMin;
    CSpinButtonCtrl m_spinEndHour;
    CSpinButtonCtrl m_spinStartSec;
    CSpinButtonCtrl m_spinStartMin;
    CSpinButtonCtrl m_spinStartHour;

    // The recording settings: filled only by save-direction exchanges.
    int m_startSec = 0;
    int m_endSec = 0;
    int m_startMin = 0;
    int m_endMin = 0;
    int m_startHour = 0;
    int m_endHour = 0;
    CString m_folder;
    CString m_rate;
    CString m_bits;
    CString m_channels;

protected:
    HICON m_hIcon;  // IDR_MAINFRAME, shared; never destroyed

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    // Step 2 of the initialisation: the About entry of the system menu.
    void AddAboutEntry();

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnReserve();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnStop();
    afx_msg void OnEndSession(BOOL bEnding);

    DECLARE_MESSAGE_MAP()
};
