#pragma once
// The main dialog open as the application's main window, with every device
// command logged in order and the program's globals fresh. By default each
// command is answered with success and never reaches a device; a test may fail
// chosen commands, or let them all through to the real device (on the signal
// input or on none). The one fixture of every test that drives the main
// dialog through its states.
#include "platform/audio/InputChoice.h"
#include "platform/mci/Mci.h"
#include "platform/mci/MciTesting.h"
#include "recording/RecorderState.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ScopedProcessState.h"
#include "ui/RecorderDlg.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nivora::test {

using Commands = std::vector<std::string>;

struct Times {
    const char* startHour;
    const char* startMin;
    const char* startSec;
    const char* endHour;
    const char* endMin;
    const char* endSec;
};

class MainDialogTest : public GuiTest {
protected:
    void SetUp() override
    {
        RemoveProfile();
        ResetProgramState();
        nivora::mci::SetMciCommandHook([this](const std::string& command) -> std::optional<MCIERROR> {
            commands.push_back(command);
            if (answer)
                return answer(command);
            return MCIERROR{ 0 };
        });
        ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
        AfxGetApp()->m_pMainWnd = &dlg;
    }

    void TearDown() override
    {
        AfxGetApp()->m_pMainWnd = nullptr;
        dlg.DestroyWindow();
        ResetProgramState();
        RemoveProfile();
        GuiTest::TearDown();  // every test hook, the device's aliases included
    }

    static void ResetProgramState()
    {
        g_recording = 0;
        g_schedule = ArmedSchedule{};
        g_channelCount.Empty();
        g_lastReading.reset();
    }

    // Commands go on to the real device: the hook only logs them.
    void UseRealDevice()
    {
        answer = [](const std::string&) { return std::optional<MCIERROR>{}; };
    }

    // Fails every command that begins with `prefix` with `error`; the rest
    // succeed without a device.
    void FailCommandsStartingWith(std::string prefix, MCIERROR error = kMciErrBadValue)
    {
        answer = [prefix, error](const std::string& command) -> std::optional<MCIERROR> {
            return command.rfind(prefix, 0) == 0 ? error : 0;
        };
    }

    void FillTimes(const Times& t)
    {
        SetText(dlg, IDC_START_HOUR, t.startHour);
        SetText(dlg, IDC_START_MIN, t.startMin);
        SetText(dlg, IDC_START_SEC, t.startSec);
        SetText(dlg, IDC_END_HOUR, t.endHour);
        SetText(dlg, IDC_END_MIN, t.endMin);
        SetText(dlg, IDC_END_SEC, t.endSec);
    }

    void FillFormat(const char* folder, const char* rate, const char* bits, const char* channels)
    {
        SetText(dlg, IDC_FOLDER, folder);
        SetText(dlg, IDC_RATE, rate);
        SetText(dlg, IDC_BITS, bits);
        SetText(dlg, IDC_CHANNELS, channels);
    }

    void Reserve() { Click(dlg, IDC_RESERVE); }

    // The clock reads `t`; a tick arrives when the clock timer runs, as it
    // would from the real timer.
    void TickAt(time_t t)
    {
        SetClock(t);
        if (dlg.IsTimerRunning(ID_CLOCK_TIMER))
            Tick(dlg, ID_CLOCK_TIMER);
    }

    // The commands sent since the last call.
    Commands TakeCommands()
    {
        Commands sent;
        sent.swap(commands);
        return sent;
    }

    bool Sent(const std::string& command) const
    {
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }

    std::string Title() const
    {
        CString title;
        dlg.GetWindowText(title);
        return title.str();
    }

    std::string Text(int id) const
    {
        CString text;
        dlg.GetDlgItemText(id, text);
        return text.str();
    }

    // How many of the 17 form controls are enabled.
    int EnabledFormControls() const
    {
        return static_cast<int>(std::count_if(std::begin(CRecorderDlg::kFormControls),
                                              std::end(CRecorderDlg::kFormControls),
                                              [this](int id) { return dlg.GetDlgItem(id)->IsWindowEnabled(); }));
    }

    // 1 when all 17 form controls are enabled, 0 when all are disabled, -1
    // when they disagree.
    int FormState() const
    {
        const int enabled = EnabledFormControls();
        return enabled == 17 ? 1 : enabled == 0 ? 0 : -1;
    }

    bool ClockRunning() const { return dlg.IsTimerRunning(ID_CLOCK_TIMER); }
    bool Ticking() const { return ClockRunning() && dlg.GetTimerElapse(ID_CLOCK_TIMER) == 999; }

    // The texts of the boxes shown so far.
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const BoxRecord& box : user.Boxes())
            texts.push_back(box.text);
        return texts;
    }

    Commands commands;
    std::function<std::optional<MCIERROR>(const std::string&)> answer;
    CRecorderDlg dlg;
};

// Switches the process to the time zone `tz` (a POSIX rule, no database
// needed) for the life of the object.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) : m_zone(std::in_place, "TZ", tz) { tzset(); }
    ~ScopedTimeZone()
    {
        m_zone.reset();
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<ScopedEnv> m_zone;
};

// The local time of a date in the current time zone; isDst picks the pass
// of a repeated hour (-1: let the zone decide).
inline time_t Local(int year, int month, int day, int hour, int minute, int second, int isDst = -1)
{
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = isDst;
    return mktime(&parts);
}

} // namespace nivora::test
