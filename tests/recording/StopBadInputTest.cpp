// Leaving with a time box that holds no whole number, and a folder typed into
// the prompt while leaving: each transfer judges the form on its own, and
// only the last one decides whether "終了" ends the dialog.
#include "tests/recording/StopFixture.h"

#include <ostream>

namespace {

using nivora::test::SetText;
using nivora::test::State;
using nivora::test::StopFixture;

constexpr const char* kNotAnInteger = "整数を入力してください。";
constexpr const char* kAskSave = "ここまでを保存しますか?";
constexpr const char* kSaveFailed = "パス名が不正なため保存できません";

struct BadBoxCase {
    const char* name;
    State state;
    int leaveBy;     // IDOK ("終了") or IDCANCEL (Esc)
    int saveAnswer;  // 0: no question expected
    std::vector<std::string> boxes;
    bool ends;
};

void PrintTo(const BadBoxCase& c, std::ostream* os)
{
    *os << c.name;
}

class BadTimeBoxTest : public StopFixture, public ::testing::WithParamInterface<BadBoxCase> {};

TEST_P(BadTimeBoxTest, EveryTransferComplainsOnceAndOnlyOkStaysOpen)
{
    const BadBoxCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(BringInto(c.state));
    dlg.SetDlgItemText(IDC_START_MIN, "x");
    for (const std::string& text : c.boxes)
        user.Answer(text == kAskSave ? c.saveAnswer : IDOK);

    if (c.leaveBy == IDOK)
        nivora::test::Click(dlg, IDOK);
    else
        nivora::test::PressKey(dlg, Qt::Key_Escape);

    EXPECT_EQ(BoxTexts(), c.boxes);
    for (const nivora::test::BoxRecord& box : user.Boxes()) {
        if (box.text == kNotAnInteger) {
            EXPECT_EQ(box.type, MB_OK | MB_ICONEXCLAMATION);
        }
    }
    EXPECT_EQ(dlg.HasEnded() ? dlg.GetEndCode() : -1, c.ends ? c.leaveBy : -1);
    EXPECT_EQ(g_recording, 0);
    EXPECT_FALSE(ClockRunning());
    EXPECT_EQ(nivora::mci::OpenMciDeviceCount(), 0u);
    // The transfers stop at the start minute: the members from there on keep
    // what they held, the form's values once a reservation had read them,
    // their first values (0 and empty) in a dialog that never read its form.
    EXPECT_EQ(Settings(), c.state == State::Idle ? SevenLines("", 0, 5, "", "", "") : FormAsStored());
    EXPECT_EQ(FilesIn(folder).size(), c.saveAnswer == IDYES ? 1u : 0u);
}

const char* const kMsg = kNotAnInteger;

INSTANTIATE_TEST_SUITE_P(
    Table, BadTimeBoxTest,
    ::testing::Values(
        BadBoxCase{ "IdleCancel", State::Idle, IDCANCEL, 0, { kMsg }, true },
        BadBoxCase{ "IdleOk", State::Idle, IDOK, 0, { kMsg, kMsg }, false },
        BadBoxCase{ "RecordingCancelSave", State::Recording, IDCANCEL, IDYES, { kAskSave, kMsg, kMsg }, true },
        BadBoxCase{ "RecordingCancelNoSave", State::Recording, IDCANCEL, IDNO, { kAskSave, kMsg }, true },
        BadBoxCase{ "RecordingOkSave", State::Recording, IDOK, IDYES, { kAskSave, kMsg, kMsg, kMsg }, false },
        BadBoxCase{ "RecordingOkNoSave", State::Recording, IDOK, IDNO, { kAskSave, kMsg, kMsg }, false }),
    [](const auto& info) { return std::string(info.param.name); });

using OkThatStaysOpenTest = StopFixture;

TEST_F(OkThatStaysOpenTest, StopButtonThenBringsBackTheFormAndEndButtonEnds)
{
    ASSERT_NO_FATAL_FAILURE(BringInto(State::Recording));
    dlg.SetDlgItemText(IDC_END_SEC, "");
    user.Answer(IDNO).Answer(IDOK).Answer(IDOK);
    nivora::test::Click(dlg, IDOK);
    ASSERT_FALSE(dlg.HasEnded());
    // Stopped and closed, stored, yet still showing what it was doing.
    EXPECT_EQ(commands, (std::vector<std::string>{ "stop WaveFile", "close WaveFile" }));
    EXPECT_EQ(Title(), CRecorderDlg::kTitleRecording);
    EXPECT_EQ(EnabledFormControls(), 0);
    EXPECT_EQ(Settings(), FormAsStored());

    user.Answer(IDYES);
    nivora::test::Click(dlg, IDC_STOP);
    EXPECT_EQ(Title(), CRecorderDlg::kTitleIdle);
    EXPECT_EQ(EnabledFormControls(), 17);
    EXPECT_EQ(user.Boxes().back().text, "中止/停止しますか?");

    SetText(dlg, IDC_END_SEC, "6");
    const size_t boxesBefore = user.Boxes().size();
    nivora::test::Click(dlg, IDOK);
    EXPECT_EQ(dlg.GetEndCode(), IDOK);
    EXPECT_EQ(user.Boxes().size(), boxesBefore);
    EXPECT_EQ(commands.size(), 2u);
    EXPECT_EQ(Settings(), SevenLines(folder, 100000, 100006, kRate, kBits, kChannels));
}

using SaveMomentTest = StopFixture;

// A take saved by hand is named after the clock read once the transfer that
// follows the yes is over, however long its message stayed open.
TEST_F(SaveMomentTest, TakeIsNamedAfterTheTransferThatFollowsTheYes)
{
    ASSERT_NO_FATAL_FAILURE(BringInto(State::Recording));
    dlg.SetDlgItemText(IDC_START_MIN, "x");
    SetClock(LocalTime(10, 0, 2));
    user.Answer(IDYES)
        .AnswerWith([&](const nivora::MessageBoxRequest& box) {
            EXPECT_EQ(box.text, kNotAnInteger);
            SetClock(LocalTime(10, 0, 4));
            return IDOK;
        })
        .Answer(IDOK);

    nivora::test::PressKey(dlg, Qt::Key_Escape);

    EXPECT_EQ(commands, (std::vector<std::string>{ "stop WaveFile", SaveCommand("save  WaveFile ", 0, 4),
                                                   "close WaveFile" }));
    EXPECT_EQ(FilesIn(folder), std::vector{ TakeName(0, 4) });
    EXPECT_EQ(dlg.GetEndCode(), IDCANCEL);
}

struct PromptCase {
    const char* name;
    bool badTimeBox;
    int leaveBy;
    std::vector<std::string> boxes;
};

void PrintTo(const PromptCase& c, std::ostream* os)
{
    *os << c.name;
}

class FolderFromPromptTest : public StopFixture, public ::testing::WithParamInterface<PromptCase> {};

// The take goes where the prompt says; the settings keep the folder box's
// text, unless the transfer after the save stops at a bad time box first.
TEST_P(FolderFromPromptTest, ServesTheTakeOnlyUnlessATransferStopsEarly)
{
    const PromptCase& c = GetParam();
    const std::string missing = folder + "/missing";
    SetText(dlg, IDC_FOLDER, missing.c_str());
    ASSERT_NO_FATAL_FAILURE(BringInto(State::Recording));
    if (c.badTimeBox)
        dlg.SetDlgItemText(IDC_START_MIN, "x");
    for (const std::string& text : c.boxes) {
        user.Answer(text == kAskSave ? IDYES : IDOK);
        if (text == kSaveFailed) {
            user.Drive([&](CDialog& prompt) {
                SetText(prompt, IDC_FOLDER, folder.c_str());
                nivora::test::Click(prompt, IDOK);
            });
        }
    }

    if (c.leaveBy == IDOK)
        nivora::test::Click(dlg, IDOK);
    else
        nivora::test::PressKey(dlg, Qt::Key_Escape);

    EXPECT_EQ(BoxTexts(), c.boxes);
    EXPECT_EQ(dlg.GetEndCode(), c.leaveBy);
    EXPECT_EQ(FilesIn(folder), std::vector{ TakeName(0, 0) });
    EXPECT_EQ(commands.back(), "close WaveFile");
    const std::string stored = c.badTimeBox ? folder : missing;
    EXPECT_EQ(Settings(), SevenLines(stored, 100000, 100005, kRate, kBits, kChannels));
    EXPECT_EQ(Text(IDC_FOLDER), missing);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FolderFromPromptTest,
    ::testing::Values(PromptCase{ "GoodForm", false, IDOK, { kAskSave, kSaveFailed } },
                      PromptCase{ "BadTimeBox", true, IDCANCEL, { kAskSave, kMsg, kSaveFailed, kMsg } }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
