// The stop button and the three ways of leaving, from each state of the
// recorder: what the device is told, what is asked, what the dialog shows
// afterwards and what is stored.
#include "tests/recording/StopFixture.h"

#include "platform/framework/QtAccess.h"

#include <QWidget>

#include <ostream>
#include <string>
#include <vector>

namespace {

using nivora::test::State;
using nivora::test::SetText;
using nivora::test::StopFixture;

// Both stop acts click the stop button and differ only in the answer queued for the box
// "中止/停止しますか?"; the three others are the ways of leaving.
enum class Act { StopYes, StopNo, EndButton, Escape, CloseBox };

const char* ActName(Act a)
{
    switch (a) {
    case Act::StopYes: return "StopYes";
    case Act::StopNo: return "StopNo";
    case Act::EndButton: return "EndButton";
    case Act::Escape: return "Escape";
    case Act::CloseBox: return "CloseBox";
    }
    // Reached only for a value outside the five named acts, so a case name still gets built.
    return "?";
}

// Compared with the dialog's end code when the dialog has not ended; -1 is neither IDOK nor
// IDCANCEL, so an unended dialog never matches a row that expects one of those.
constexpr int kNotEnded = -1;
constexpr const char* kConfirm = "中止/停止しますか?";
constexpr const char* kAskSave = "ここまでを保存しますか?";

struct Case {
    State state;
    Act act;
    int saveAnswer;  // the answer to "ここまでを保存しますか?"; 0: it must not be asked
    // What the device receives; "{1}" and "{2}" stand for the save command
    // of a take named after 10:00:02 with one and with two blanks.
    std::vector<std::string> commands;
    const char* title;
    // Compared with EnabledFormControls(); in the table, 17 means the form is editable again and 0
    // that it stays locked.
    int enabledControls;
    bool recording;       // g_recording afterwards
    bool clockRunning;
    int endCode;
    bool stored;          // the settings file holds the form
};

// Builds names such as "Recording_StopYes_SaveNo"; the suffix appears only when a save answer is
// set, which keeps apart the rows that differ in nothing else.
std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    const Case& c = info.param;
    std::string name = std::string(nivora::test::StateName(c.state)) + "_" + ActName(c.act);
    if (c.saveAnswer)
        name += c.saveAnswer == IDYES ? "_SaveYes" : "_SaveNo";
    return name;
}

// googletest finds this beside Case and prints a failing row by its name instead of its raw bytes;
// the index 0 is ignored by CaseName.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << CaseName(::testing::TestParamInfo<Case>(c, 0));
}

class StopAndLeaveTest : public StopFixture, public ::testing::WithParamInterface<Case> {
protected:
    // CloseBox closes the Qt widget behind the dialog, as the window's close box would.
    void Perform(Act act)
    {
        switch (act) {
        case Act::StopYes:
        case Act::StopNo:
            nivora::test::Click(dlg, IDC_STOP);
            break;
        case Act::EndButton: nivora::test::Click(dlg, IDOK); break;
        case Act::Escape: nivora::test::PressKey(dlg, Qt::Key_Escape); break;
        case Act::CloseBox: nivora::WidgetOf(&dlg)->close(); break;
        }
    }

    // In the table, "{1}" (one blank) is the stop button's save and "{2}" (two blanks) is the save
    // made on leaving; both are for a take named after 10:00:02, so the 0 and 2 must match the
    // clock set in the test.
    std::vector<std::string> Expanded(const std::vector<std::string>& wanted) const
    {
        std::vector<std::string> out;
        for (const std::string& c : wanted) {
            if (c == "{1}")
                out.push_back(SaveCommand("save WaveFile ", 0, 2));
            else if (c == "{2}")
                out.push_back(SaveCommand("save  WaveFile ", 0, 2));
            else
                out.push_back(c);
        }
        return out;
    }
};

TEST_P(StopAndLeaveTest, LeavesTheStateItPromises)
{
    const Case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(BringInto(c.state));
    // Set before acting, so the stop, the save and the take's file name all take this second.
    SetClock(LocalTime(10, 0, 2));
    // Answers are given in the order the boxes come up: the confirmation first, then the save
    // question.
    if (c.act == Act::StopYes || c.act == Act::StopNo)
        user.Answer(c.act == Act::StopYes ? IDYES : IDNO);
    // Stays false unless the save question is asked while the clock still runs; the check below
    // requires the clock to be stopped by then.
    bool clockRanDuringSaveQuestion = false;
    if (c.saveAnswer) {
        user.AnswerWith([&](const nivora::MessageBoxRequest&) {
            clockRanDuringSaveQuestion = ClockRunning();
            return c.saveAnswer;
        });
    }

    Perform(c.act);

    EXPECT_EQ(commands, Expanded(c.commands));
    // Expected boxes: the confirmation only for the stop button, then the save question only where
    // the row gives an answer; for example, Idle with StopYes expects the confirmation alone.
    std::vector<std::string> asked;
    if (c.act == Act::StopYes || c.act == Act::StopNo)
        asked.push_back(kConfirm);
    if (c.saveAnswer)
        asked.push_back(kAskSave);
    EXPECT_EQ(BoxTexts(), asked);
    for (const nivora::test::BoxRecord& box : user.Boxes()) {
        EXPECT_EQ(box.caption, box.text == kConfirm ? "本当?" : "保存?");
        EXPECT_EQ(box.type, MB_ICONQUESTION | MB_YESNO);
        EXPECT_EQ(box.owner, &dlg);
    }
    EXPECT_FALSE(clockRanDuringSaveQuestion);
    EXPECT_EQ(Title(), c.title);
    EXPECT_EQ(EnabledFormControls(), c.enabledControls);
    EXPECT_EQ(g_recording, c.recording ? 1 : 0);
    EXPECT_EQ(ClockRunning(), c.clockRunning);
    // A take that runs on keeps one device open; every other outcome, a save included, ends with
    // none open.
    EXPECT_EQ(nivora::mci::OpenMciDeviceCount(), c.recording ? 1u : 0u);
    EXPECT_EQ(dlg.HasEnded() ? dlg.GetEndCode() : kNotEnded, c.endCode);
    // The settings file must hold the form only when the row says it is stored; otherwise no file
    // may be written.
    EXPECT_EQ(Settings(), c.stored ? std::optional(FormAsStored()) : std::nullopt);

    // Only a yes to saving leaves a file, and it must be a whole wave file named after 10:00:02.
    const bool saved = c.saveAnswer == IDYES;
    ASSERT_EQ(FilesIn(folder), saved ? std::vector{ TakeName(0, 2) } : std::vector<std::string>{});
    if (saved) {
        EXPECT_TRUE(IsWave(folder + "/" + TakeName(0, 2)));
    }
}

constexpr const char* kIdle = CRecorderDlg::kTitleIdle;
constexpr const char* kArmed = CRecorderDlg::kTitleArmed;
constexpr const char* kRec = CRecorderDlg::kTitleRecording;
const std::vector<std::string> kNone;
// Without a save between them, the stop and the close are all the device receives after a no to
// saving.
const std::vector<std::string> kStopNoSave{ "stop WaveFile", "close WaveFile" };
const std::vector<std::string> kStopSave1{ "stop WaveFile", "{1}", "close WaveFile" };
const std::vector<std::string> kStopSave2{ "stop WaveFile", "{2}", "close WaveFile" };

// Columns: state, act, answer to saving, commands, title, enabled form
// controls, g_recording, clock running, end code, settings stored.
INSTANTIATE_TEST_SUITE_P(
    Table, StopAndLeaveTest,
    ::testing::Values(
        // Idle: the stop button only says so again; leaving stores and ends.
        Case{ State::Idle, Act::StopYes, 0, kNone, kIdle, 17, false, false, kNotEnded, false },
        Case{ State::Idle, Act::StopNo, 0, kNone, kIdle, 17, false, false, kNotEnded, false },
        Case{ State::Idle, Act::EndButton, 0, kNone, kIdle, 17, false, false, IDOK, true },
        Case{ State::Idle, Act::Escape, 0, kNone, kIdle, 17, false, false, IDCANCEL, true },
        Case{ State::Idle, Act::CloseBox, 0, kNone, kIdle, 17, false, false, IDCANCEL, true },
        // Armed: the reservation goes without a word about saving.
        Case{ State::Armed, Act::StopYes, 0, kNone, kIdle, 17, false, false, kNotEnded, false },
        Case{ State::Armed, Act::StopNo, 0, kNone, kArmed, 0, false, true, kNotEnded, false },
        Case{ State::Armed, Act::EndButton, 0, kNone, kArmed, 0, false, false, IDOK, true },
        Case{ State::Armed, Act::Escape, 0, kNone, kArmed, 0, false, false, IDCANCEL, true },
        Case{ State::Armed, Act::CloseBox, 0, kNone, kArmed, 0, false, false, IDCANCEL, true },
        // Recording: stop, ask, save or not, close; only the stop button
        // brings the form back, and only a no to it lets the take run on.
        Case{ State::Recording, Act::StopYes, IDYES, kStopSave1, kIdle, 17, false, false, kNotEnded, false },
        Case{ State::Recording, Act::StopYes, IDNO, kStopNoSave, kIdle, 17, false, false, kNotEnded, false },
        Case{ State::Recording, Act::StopNo, 0, kNone, kRec, 0, true, true, kNotEnded, false },
        Case{ State::Recording, Act::EndButton, IDYES, kStopSave2, kRec, 0, false, false, IDOK, true },
        Case{ State::Recording, Act::EndButton, IDNO, kStopNoSave, kRec, 0, false, false, IDOK, true },
        Case{ State::Recording, Act::Escape, IDYES, kStopSave2, kRec, 0, false, false, IDCANCEL, true },
        Case{ State::Recording, Act::Escape, IDNO, kStopNoSave, kRec, 0, false, false, IDCANCEL, true },
        Case{ State::Recording, Act::CloseBox, IDYES, kStopSave2, kRec, 0, false, false, IDCANCEL, true },
        Case{ State::Recording, Act::CloseBox, IDNO, kStopNoSave, kRec, 0, false, false, IDCANCEL, true }),
    CaseName);

using LeaveTest = StopFixture;

// Leaving stores the form's times in g_schedule too.
TEST_F(LeaveTest, CopiesTheFormsTimesIntoTheSchedule)
{
    // The start second is left as the fixture's form has it; the checks below expect 0.
    SetText(dlg, IDC_START_HOUR, "7");
    SetText(dlg, IDC_START_MIN, "5");
    SetText(dlg, IDC_END_HOUR, "23");
    SetText(dlg, IDC_END_MIN, "59");
    SetText(dlg, IDC_END_SEC, "59");
    nivora::test::Click(dlg, IDOK);
    EXPECT_EQ(g_schedule.start.hour, 7);
    EXPECT_EQ(g_schedule.start.minute, 5);
    EXPECT_EQ(g_schedule.start.second, 0);
    EXPECT_EQ(g_schedule.end.hour, 23);
    EXPECT_EQ(g_schedule.end.minute, 59);
    EXPECT_EQ(g_schedule.end.second, 59);
    // Times are stored packed as hhmmss: 7:05:00 becomes 70500 and 23:59:59 becomes 235959.
    EXPECT_EQ(Settings(), SevenLines(folder, 70500, 235959, kRate, kBits, kChannels));
}

} // namespace

// A whole run through the modal loop: what one run leaves, the next shows.
class NextStartTest : public nivora::test::GuiTest {
protected:
    // Each run starts from no settings file and leaves none behind; g_schedule is reset because
    // leaving writes into it and it outlives the test.
    void SetUp() override { nivora::test::RemoveProfile(); }
    void TearDown() override
    {
        nivora::test::RemoveProfile();
        g_schedule = {};
        GuiTest::TearDown();
    }
    static std::string Text(CWnd& dlg, int id)
    {
        CString text;
        dlg.GetDlgItemText(id, text);
        return text.str();
    }
};

TEST_F(NextStartTest, SettingsLeftByOneRunAreShownByTheNext)
{
    // The callback runs inside the first dialog's modal loop; clicking IDOK there ends DoModal
    // with IDOK and writes the settings.
    user.Drive([](CDialog& live) {
        SetText(live, IDC_START_HOUR, "7");
        SetText(live, IDC_START_MIN, "5");
        SetText(live, IDC_END_HOUR, "23");
        SetText(live, IDC_END_MIN, "59");
        SetText(live, IDC_END_SEC, "59");
        SetText(live, IDC_FOLDER, "C:\\録音 フォルダ");
        SetText(live, IDC_RATE, "44100");
        SetText(live, IDC_BITS, "16");
        SetText(live, IDC_CHANNELS, "ステレオ");
        nivora::test::Click(live, IDOK);
    });
    CRecorderDlg first;
    ASSERT_EQ(first.DoModal(), IDOK);
    // A section line and six keys; start and end use the packed hhmmss form.
    const std::string stored = "[Pelnaro_Section]\r\npass=C:\\録音 フォルダ\r\nstart=70500\r\nend=235959\r\n"
                               "sprate=44100\r\nbitrate=16\r\nchannels=ステレオ\r\n";
    EXPECT_EQ(StopFixture::Settings(), stored);

    std::vector<std::string> shown;
    // The second run reads what it shows on opening, then leaves through the close command, which
    // ends it with IDCANCEL.
    user.Drive([&](CDialog& live) {
        for (int id : { IDC_START_HOUR, IDC_START_MIN, IDC_START_SEC, IDC_END_HOUR, IDC_END_MIN, IDC_END_SEC,
                        IDC_FOLDER, IDC_RATE, IDC_BITS, IDC_CHANNELS })
            shown.push_back(Text(live, id));
        live.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    CRecorderDlg second;
    ASSERT_EQ(second.DoModal(), IDCANCEL);
    // The start second was never typed, so "0" comes from the last two digits of start=70500.
    EXPECT_EQ(shown, (std::vector<std::string>{ "7", "5", "0", "23", "59", "59", "C:\\録音 フォルダ", "44100", "16",
                                                 "ステレオ" }));
    // Left unchanged, the second run writes the same seven lines again.
    EXPECT_EQ(StopFixture::Settings(), stored);
}
