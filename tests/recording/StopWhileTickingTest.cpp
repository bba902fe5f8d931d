// The stop button's question is asked while the clock keeps ticking: the
// answer acts on whatever state the ticks left behind.
#include "tests/recording/StopFixture.h"

namespace {

using nivora::test::State;
using nivora::test::StopFixture;

using StopWhileTickingTest = StopFixture;

// The end second arrives while "中止/停止しますか?" is open, so the clock stops and saves the take itself;
// the later yes finds the dialog idle and only re-enables the form.
TEST_F(StopWhileTickingTest, EndSecondDuringTheQuestionLeavesAYesOnlyTheFormToEnable)
{
    ASSERT_NO_FATAL_FAILURE(BringInto(State::Recording));
    SetClock(LocalTime(10, 0, 3));
    user.AnswerWith([&](const nivora::MessageBoxRequest&) {
        TickAt(LocalTime(10, 0, 5));  // the clock saves the take itself
        EXPECT_EQ(g_recording, 0);
        EXPECT_EQ(Title(), CRecorderDlg::kTitleIdle);
        return IDYES;
    });

    nivora::test::Click(dlg, IDC_STOP);

    // All three commands come from the tick inside the question; the yes sends none, so any extra
    // stop or save would break this equality.
    const std::vector<std::string> wanted{ "stop  WaveFile", SaveCommand("save  WaveFile ", 0, 5), "close WaveFile" };
    EXPECT_EQ(commands, wanted);
    // Only one box: the clock's own save asks nothing, and with no take left the yes asks no save
    // question.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{ "中止/停止しますか?" });
    EXPECT_EQ(Title(), CRecorderDlg::kTitleIdle);
    EXPECT_EQ(EnabledFormControls(), 17);
    EXPECT_FALSE(ClockRunning());
    EXPECT_EQ(FilesIn(folder), std::vector{ TakeName(0, 5) });
}

// Armed at 9:59:59, the start second ticks inside the question, so the yes meets a recording and
// asks "ここまでを保存しますか?".
TEST_F(StopWhileTickingTest, StartSecondDuringTheQuestionGivesAYesATakeToStopAndSave)
{
    ASSERT_NO_FATAL_FAILURE(BringInto(State::Armed));
    SetClock(LocalTime(9, 59, 59));
    user.AnswerWith([&](const nivora::MessageBoxRequest&) {
            TickAt(LocalTime(10, 0, 0));  // the recording starts under the open question
            EXPECT_EQ(Title(), CRecorderDlg::kTitleRecording);
            return IDYES;
        })
        .AnswerWith([&](const nivora::MessageBoxRequest&) {
            // Take name uses this clock, not 10:00:00: TakeName(0, 3) gives "01_0315_1000_03.wav".
            SetClock(LocalTime(10, 0, 3));  // the take is named after this answer
            return IDYES;
        });

    nivora::test::Click(dlg, IDC_STOP);

    // Six commands: the tick's open and record, then the yes's stop, save and close; commands[1]
    // is left unchecked.
    ASSERT_EQ(commands.size(), 6u);
    EXPECT_EQ(commands[0], "open new type waveaudio alias WaveFile");
    EXPECT_EQ(commands[2], "record WaveFile");
    EXPECT_EQ(commands[3], "stop WaveFile");
    EXPECT_EQ(commands[4], SaveCommand("save WaveFile ", 0, 3));
    EXPECT_EQ(commands[5], "close WaveFile");
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{ "中止/停止しますか?", "ここまでを保存しますか?" }));
    EXPECT_EQ(g_recording, 0);
    EXPECT_EQ(nivora::mci::OpenMciDeviceCount(), 0u);
    EXPECT_EQ(Title(), CRecorderDlg::kTitleIdle);
    EXPECT_EQ(EnabledFormControls(), 17);
    EXPECT_FALSE(ClockRunning());
    EXPECT_EQ(FilesIn(folder), std::vector{ TakeName(0, 3) });
}

// 10:00:04 is before the end second, so neither the tick nor the no sends a command and the clock
// keeps running.
TEST_F(StopWhileTickingTest, ANoLetsTheClockEndTheTakeAtItsEndSecond)
{
    ASSERT_NO_FATAL_FAILURE(BringInto(State::Recording));
    user.AnswerWith([&](const nivora::MessageBoxRequest&) {
        TickAt(LocalTime(10, 0, 4));
        return IDNO;
    });
    nivora::test::Click(dlg, IDC_STOP);
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(ClockRunning());

    // Only this tick at 10:00:05 ends the take, naming it after the end second.
    TickAt(LocalTime(10, 0, 5));

    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), "stop  WaveFile");
    EXPECT_EQ(FilesIn(folder), std::vector{ TakeName(0, 5) });
    EXPECT_EQ(Title(), CRecorderDlg::kTitleIdle);
}

} // namespace
