// Saving a stopped take: the command the device gets, the warning and the
// folder prompt after a refusal, the retries, and a real save.
#include "tests/support/MainDialogFixture.h"

#include "platform/audio/SignalShape.h"
#include "recording/SaveCommand.h"
#include "tests/support/WavCheck.h"

#include <QWidget>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <thread>

namespace nivora::test {
namespace {

using nivora::test::Click;
using nivora::test::SetText;

// The two spellings of the save verb that SaveTake is handed; every retry after a refusal uses the
// two-blank spelling, whichever the first attempt used.
constexpr const char* kTwoBlanks = "save  WaveFile ";
constexpr const char* kOneBlank = "save WaveFile ";
// The name TakeFileName gives the fixture's date at 23:05:07; every expected command ends in it.
constexpr const char* kName = "01_0315_2305_07.wav";

class SaveTakeTest : public MainDialogTest {
protected:
    // Fixes the take's time so that each expected command can end in kName.
    void SaveAt2305_07(const char* verb) { dlg.SaveTake(LocalTime(23, 5, 7), verb); }
    // Types a folder into the prompt and confirms it with OK, as a user would.
    static void Confirm(CDialog& prompt, const char* text)
    {
        SetText(prompt, IDC_FOLDER, text);
        Click(prompt, IDOK);
    }
};

// Each field is two digits, and the year keeps only its last two: 2009 gives 09 and 2100 gives 00.
TEST(TakeFileNameTest, TwoDigitsInEveryFieldFromTheLocalTime)
{
    std::tm parts{};
    parts.tm_year = 2009 - 1900;
    parts.tm_mon = 0;
    parts.tm_mday = 2;
    parts.tm_hour = 3;
    parts.tm_min = 4;
    parts.tm_sec = 5;
    // -1 lets mktime choose daylight saving itself, so the local fields come back unchanged; the
    // second case keeps this setting.
    parts.tm_isdst = -1;
    EXPECT_EQ(TakeFileName(CTime(mktime(&parts))), "09_0102_0304_05.wav");
    parts.tm_year = 2100 - 1900;
    parts.tm_mon = 11;
    parts.tm_mday = 31;
    parts.tm_hour = 23;
    parts.tm_min = 59;
    parts.tm_sec = 59;
    EXPECT_EQ(TakeFileName(CTime(mktime(&parts))), "00_1231_2359_59.wav");
}

struct CommandCase {
    const char* name;
    const char* verb;
    const char* folder;
    const char* command;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class SaveCommandTest : public SaveTakeTest, public ::testing::WithParamInterface<CommandCase> {};

// On success only the single command goes out and no box appears.
TEST_P(SaveCommandTest, FirstAttemptSendsVerbFolderSeparatorAndName)
{
    dlg.m_folder = GetParam().folder;
    SaveAt2305_07(GetParam().verb);
    EXPECT_EQ(TakeCommands(), Commands{ GetParam().command });
    EXPECT_TRUE(user.Boxes().empty());
}

// A backslash is added unless the folder already ends in one, even after a slash or when the
// folder is empty; blanks are neither trimmed nor quoted, and a folder ending in multibyte
// characters still gets its separator.
INSTANTIATE_TEST_SUITE_P(
    Folders, SaveCommandTest,
    ::testing::Values(
        CommandCase{ "DriveFolder", kTwoBlanks, "D:\\rec", "save  WaveFile D:\\rec\\01_0315_2305_07.wav" },
        CommandCase{ "DriveFolderWithSeparator", kTwoBlanks, "D:\\rec\\", "save  WaveFile D:\\rec\\01_0315_2305_07.wav" },
        CommandCase{ "OneBlankVerb", kOneBlank, "D:\\rec", "save WaveFile D:\\rec\\01_0315_2305_07.wav" },
        CommandCase{ "EmptyFolder", kTwoBlanks, "", "save  WaveFile \\01_0315_2305_07.wav" },
        // In UTF-8 the last byte of ソ is 0x83, not a backslash: it gets its separator.
        CommandCase{ "EndsInSo", kTwoBlanks, "D:\\録音ソ", "save  WaveFile D:\\録音ソ\\01_0315_2305_07.wav" },
        CommandCase{ "EndsInHyoAndNo", kTwoBlanks, "/tmp/表能", "save  WaveFile /tmp/表能\\01_0315_2305_07.wav" },
        CommandCase{ "BlanksKeptUnquoted", kTwoBlanks, " C:\\my rec ", "save  WaveFile  C:\\my rec \\01_0315_2305_07.wav" },
        CommandCase{ "SlashFolder", kTwoBlanks, "/home/rec/", "save  WaveFile /home/rec/\\01_0315_2305_07.wav" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveTakeTest, RefusalWarnsOncePromptsOnceAndCancelGivesUp)
{
    FailCommandsStartingWith("save");
    dlg.m_folder = "D:\\rec";
    // The OK answers the warning box; Drive then runs the folder prompt, here cancelled.
    user.Answer(IDOK).Drive([](CDialog& prompt) { Click(prompt, IDCANCEL); });
    SaveAt2305_07(kTwoBlanks);
    EXPECT_EQ(TakeCommands(), Commands{ "save  WaveFile D:\\rec\\01_0315_2305_07.wav" });
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].text, "パス名が不正なため保存できません");
    EXPECT_EQ(user.Boxes()[0].caption, "保存");
    // The warning uses this box type, distinct from the MB_ICONERROR | MB_OK of the reservation
    // messages.
    EXPECT_EQ(user.Boxes()[0].type, 0x30u);
    EXPECT_EQ(user.Boxes()[0].owner, &dlg);
    EXPECT_EQ(user.DialogsRun(), std::vector<UINT>{ IDD_FOLDER_DIALOG });
    // Giving up leaves the folder as it was and sends no second save.
    EXPECT_EQ(dlg.m_folder, "D:\\rec");
}

// Escape and closing the prompt's window each end the save after one command and one box, just as
// Cancel does.
TEST_F(SaveTakeTest, EscapeAndCloseBoxGiveUpLikeCancel)
{
    FailCommandsStartingWith("save");
    user.Answer(IDOK).Drive([](CDialog& prompt) { nivora::test::PressKey(prompt, Qt::Key_Escape); });
    user.Answer(IDOK).Drive([](CDialog& prompt) { nivora::WidgetOf(&prompt)->close(); });
    SaveAt2305_07(kTwoBlanks);
    SaveAt2305_07(kTwoBlanks);
    EXPECT_EQ(TakeCommands().size(), 2u);
    EXPECT_EQ(user.Boxes().size(), 2u);
}

// Return confirms the prompt's empty text; the retry then carries the separator right after the
// two-blank verb, and m_folder becomes empty.
TEST_F(SaveTakeTest, EmptyConfirmedFolderRetriesWithTheSeparatorRightAfterTheVerb)
{
    FailCommandsStartingWith("save WaveFile");
    dlg.m_folder = "D:\\rec";
    user.Answer(IDOK).Drive([](CDialog& prompt) { nivora::test::PressKey(prompt, Qt::Key_Return); });
    SaveAt2305_07(kOneBlank);
    EXPECT_EQ(TakeCommands(),
              (Commands{ "save WaveFile D:\\rec\\01_0315_2305_07.wav", "save  WaveFile \\01_0315_2305_07.wav" }));
    EXPECT_EQ(dlg.m_folder, "");
}

TEST_F(SaveTakeTest, RetriesUseTwoBlanksAndThePromptsFolderUntilOneIsTaken)
{
    int attempts = 0;
    // Attempts 1 to 3 fail with kMciErrCannotWrite and the fourth succeeds, so exactly three
    // warnings and three prompts are shown.
    answer = [&](const std::string&) { return std::optional<MCIERROR>(++attempts < 4 ? kMciErrCannotWrite : 0); };
    SetText(dlg, IDC_FOLDER, "/typed/in/the/form");
    dlg.m_folder = "/first";
    user.Answer(IDOK).Drive([](CDialog& p) { Confirm(p, "/second"); });
    user.Answer(IDOK).Drive([](CDialog& p) { Confirm(p, "/third\\"); });
    user.Answer(IDOK).Drive([](CDialog& p) { Confirm(p, "/fourth"); });
    SaveAt2305_07(kOneBlank);
    EXPECT_EQ(TakeCommands(), (Commands{ "save WaveFile /first\\01_0315_2305_07.wav",
                                         "save  WaveFile /second\\01_0315_2305_07.wav",
                                         "save  WaveFile /third\\01_0315_2305_07.wav",
                                         "save  WaveFile /fourth\\01_0315_2305_07.wav" }));
    EXPECT_EQ(user.Boxes().size(), 3u);
    // Each confirmed folder replaces m_folder, while the form's own folder box keeps its text; the
    // trailing backslash of "/third\" is not doubled.
    EXPECT_EQ(dlg.m_folder, "/fourth");
    CString shown;
    dlg.GetDlgItemText(IDC_FOLDER, shown);
    EXPECT_EQ(shown, "/typed/in/the/form");
}

TEST_F(SaveTakeTest, NameStaysWhileTheClockMovesOnDuringThePrompt)
{
    // Only the first folder fails, so a single prompt decides the second command.
    FailCommandsStartingWith("save  WaveFile /bad");
    dlg.m_folder = "/bad";
    user.Answer(IDOK).Drive([&](CDialog& p) {
        SetClock(LocalTime(23, 9, 41));  // minutes later
        Confirm(p, "/good");
    });
    SaveAt2305_07(kTwoBlanks);
    const Commands sent = TakeCommands();
    ASSERT_EQ(sent.size(), 2u);
    // The name comes from the time handed to SaveTake, not from the clock at the retry.
    EXPECT_EQ(sent[1], std::string("save  WaveFile /good\\") + kName);
}

// Each prompt opens with an empty folder box, even after text was confirmed in the one before, and
// with the focus on control 1, which is IDOK.
TEST_F(SaveTakeTest, EveryPromptOpensEmptyWithTheFocusOnOk)
{
    FailCommandsStartingWith("save");
    std::vector<std::string> seen;
    auto look = [&](CDialog& p) {
        CString text;
        p.GetDlgItemText(IDC_FOLDER, text);
        seen.push_back(text.str() + "|" + std::to_string(nivora::test::FocusedId(p)));
    };
    user.Answer(IDOK).Drive([&](CDialog& p) {
        look(p);
        Confirm(p, "/typed the first time");
    });
    user.Answer(IDOK).Drive([&](CDialog& p) {
        look(p);
        Click(p, IDCANCEL);
    });
    SaveAt2305_07(kTwoBlanks);
    EXPECT_EQ(seen, (std::vector<std::string>{ "|1", "|1" }));
    EXPECT_EQ(user.DialogsRun().size(), 2u);
}

// The real device on the signal input: the first attempt names a folder that
// does not exist, the prompt a real one, and the take lands there.
TEST_F(SaveTakeTest, RealTakeLandsInThePromptsFolderAfterAMissingOne)
{
    nivora::audio::SignalShape signal;
    // A frame counter delivered fast, ending after 4000 frames; FirstCounterBreak returning -1
    // means the saved frames are all there, in order.
    signal.waveform = nivora::audio::SignalShape::Waveform::FrameCounter;
    signal.pace = nivora::audio::SignalShape::Pace::Fast;
    signal.endAfterFrames = 4000;
    nivora::audio::UseSignalInput(signal);
    UseRealDevice();
    const std::filesystem::path root = std::filesystem::path(std::getenv("XDG_CACHE_HOME")) / "save-test";
    const std::filesystem::path missing = root / "missing";
    const std::filesystem::path real = root / "録音 フォルダ";
    std::filesystem::create_directories(real);

    // The WaveFile device is opened and recorded here directly, since SaveTake only saves whatever
    // WaveFile holds.
    ASSERT_EQ(mciSendStringA("open new type waveaudio alias WaveFile", nullptr, 0, nullptr), 0u);
    ASSERT_EQ(mciSendStringA("set WaveFile bitspersample 16 channels 1 samplespersec 11025", nullptr, 0, nullptr), 0u);
    ASSERT_EQ(mciSendStringA("record WaveFile", nullptr, 0, nullptr), 0u);
    // The fast signal delivers its 4000 frames at once and ends; give its
    // thread the moment it needs before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    mciSendStringA("stop  WaveFile", nullptr, 0, nullptr);

    // The first save names a folder that does not exist, so it is refused; the prompt then gives a
    // real folder whose name has a blank and Japanese text.
    dlg.m_folder = missing.c_str();
    user.Answer(IDOK).Drive([&](CDialog& p) { Confirm(p, real.c_str()); });
    SaveAt2305_07(kTwoBlanks);
    // Closed after the save, so that no device stays open once the test ends.
    mciSendStringA("close WaveFile", nullptr, 0, nullptr);

    EXPECT_EQ(user.Boxes().size(), 1u);
    // The refused save does not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(missing));
    const auto wav = nivora::test::ReadWav((real / kName).string());
    ASSERT_TRUE(wav.has_value()) << "no readable take at " << (real / kName);
    EXPECT_EQ(wav->format, (nivora::audio::AudioFormat{ 16, 1, 11025 }));
    EXPECT_EQ(wav->frames, 4000);
    EXPECT_EQ(nivora::test::FirstCounterBreak(*wav, 0), -1);
    // The take is the only file written to the real folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(real), std::filesystem::directory_iterator()), 1);
}

} // namespace
} // namespace nivora::test
