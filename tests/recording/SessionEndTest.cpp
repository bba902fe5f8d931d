// The end of the session (WM_ENDSESSION, which the framework sends for a
// signal or a lost display) in each state of the recorder and while a stopped
// take waits for an answer: what the device is told, what is saved where, and
// that no box is shown and no settings are written.
#include "tests/recording/StopFixture.h"

#include "recording/DeviceCommands.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using nivora::test::State;
using nivora::test::StopFixture;

class SessionEndTest : public StopFixture {
protected:
    void EndSession() { dlg.SendMessage(WM_ENDSESSION, TRUE, 0); }
};

TEST_F(SessionEndTest, IdleOrArmedItJustEnds)
{
    for (State state : { State::Idle, State::Armed }) {
        SCOPED_TRACE(nivora::test::StateName(state));
        ASSERT_NO_FATAL_FAILURE(BringInto(state));
        EndSession();
        EXPECT_TRUE(commands.empty());
        EXPECT_FALSE(ClockRunning());
        EXPECT_TRUE(user.Boxes().empty());
        EXPECT_FALSE(Settings().has_value());
        EXPECT_TRUE(FilesIn(folder).empty());
    }
}

TEST_F(SessionEndTest, ARecordingTakeIsStoppedSavedIntoTheFormsFolderAndClosed)
{
    ASSERT_NO_FATAL_FAILURE(BringInto(State::Recording));
    SetClock(LocalTime(10, 0, 3));
    EndSession();
    EXPECT_EQ(commands, (std::vector<std::string>{ kStopWaveFile, SaveCommand(kSaveVerbTwoBlanks, 0, 3),
                                                   kCloseWaveFile }));
    EXPECT_EQ(g_recording, 0);
    EXPECT_FALSE(ClockRunning());
    EXPECT_TRUE(user.Boxes().empty());
    EXPECT_FALSE(Settings().has_value());
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{ TakeName(0, 3) });
    EXPECT_TRUE(IsWave(folder + "/" + TakeName(0, 3)));
    EXPECT_EQ(nivora::mci::OpenMciDeviceCount(), 0u);
}

TEST_F(SessionEndTest, ATakeWaitingForTheQuestionAboutSavingIsSaved)
{
    ASSERT_NO_FATAL_FAILURE(BringInto(State::Recording));
    user.Answer(IDYES).AnswerWith([&](const nivora::MessageBoxRequest& box) {
        EXPECT_EQ(box.text, "ここまでを保存しますか?");
        SetClock(LocalTime(10, 0, 4));
        EndSession();
        // Only a test comes back here; the process would be gone.
        return IDNO;
    });
    nivora::test::Click(dlg, IDC_STOP);
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], kStopWaveFile);
    EXPECT_EQ(commands[1], SaveCommand(kSaveVerbTwoBlanks, 0, 4));
    EXPECT_EQ(commands[2], kCloseWaveFile);
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{ TakeName(0, 4) });
    EXPECT_FALSE(Settings().has_value());
}

TEST_F(SessionEndTest, InTheFolderPromptTheFolderBoxsTextIsUsed)
{
    // The first save is refused, so the warning and the prompt come up.
    bool refused = false;
    nivora::mci::SetMciCommandHook([&](const std::string& command) -> std::optional<MCIERROR> {
        commands.push_back(command);
        if (!refused && command.rfind("save", 0) == 0) {
            refused = true;
            return MCIERROR{ 275 };
        }
        return std::nullopt;
    });
    ASSERT_NO_FATAL_FAILURE(BringInto(State::Recording));
    user.Answer(IDOK).Drive([&](CDialog& prompt) {
        SetClock(LocalTime(10, 0, 9));
        EndSession();
        prompt.EndDialog(IDCANCEL);
    });
    TickAt(LocalTime(10, 0, 5));  // the end second
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].text, "パス名が不正なため保存できません");
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{ TakeName(0, 9) });
}

TEST_F(SessionEndTest, ATakeThatCannotBeSavedStaysWithTheDevice)
{
    nivora::test::SetText(dlg, IDC_FOLDER, (folder + "/missing").c_str());
    ASSERT_NO_FATAL_FAILURE(BringInto(State::Recording));
    EndSession();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], kStopWaveFile);
    EXPECT_EQ(commands[1].rfind(kSaveVerbTwoBlanks, 0), 0u);
    EXPECT_EQ(nivora::mci::OpenMciDeviceCount(), 1u) << "not closed: the take is not dropped";
    EXPECT_TRUE(user.Boxes().empty());
}

} // namespace
