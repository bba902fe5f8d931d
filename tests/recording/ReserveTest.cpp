// "予約": the probe of the format, the check of the six times, and arming.
#include "tests/support/MainDialogFixture.h"

#include <ostream>
#include <tuple>

namespace nivora::test {
namespace {

// Six in-range time texts, start 10:00:00 and end 10:00:03, so that the time check passes and only
// the format decides the outcome.
const Times kValid{ "10", "0", "0", "10", "0", "3" };
// The three commands the probe sends for 16-bit mono at 11025 Hz: it opens a new waveaudio device
// under the alias TestFile, sets the format on it and closes it again.
const Commands kProbe{ "open new type waveaudio alias TestFile",
                       "set TestFile bitspersample 16 channels 1 samplespersec 11025", "close TestFile" };
// The time message comes in a box captioned 入れ直してください and the format message in one captioned
// Nivora; both boxes are MB_ICONERROR | MB_OK and owned by the dialog.
constexpr const char* kTimeMessage = "数値が間違っています";
constexpr const char* kFormatMessage = "このコンピュータはこの設定をサポートしません。\n再設定してください。";

class ReserveTest : public MainDialogTest {
protected:
    // Checks what a refused Reserve must leave behind: the idle title, form state 1 (arming sets
    // it to 0), no clock timer, and a schedule whose start and end fields each sum to zero, as the
    // untouched schedule's do.
    void ExpectIdleAndNothingArmed()
    {
        EXPECT_EQ(Title(), "待機中-Nivora");
        EXPECT_EQ(FormState(), 1);
        EXPECT_FALSE(dlg.IsTimerRunning(ID_CLOCK_TIMER));
        EXPECT_EQ(g_schedule.start.hour + g_schedule.start.minute + g_schedule.start.second, 0);
        EXPECT_EQ(g_schedule.end.hour + g_schedule.end.minute + g_schedule.end.second, 0);
    }
    // Boxes answered with OK, each noting how many commands had gone out.
    void AnswerNotingCommands(int boxes)
    {
        // Queues one OK answer per expected box, in order, so each box is answered by its own
        // handler.
        for (int i = 0; i < boxes; ++i)
            user.AnswerWith([this](const nivora::MessageBoxRequest&) {
                // Records how many commands had gone out when the box appeared; a value of 3 means
                // open, set and close had all been sent, so the probe was already closed when the
                // user saw the box.
                sentAtBox.push_back(commands.size());
                return IDOK;
            });
    }
    std::vector<size_t> sentAtBox;
};

// A start of 23:05:00 after an end of 01:02:03 still arms, so no order between start and end is
// checked; stereo turns into channels 2 and g_channelCount "2".
TEST_F(ReserveTest, ArmingProbesThenDisablesTheFormAndStartsTheClock)
{
    FillTimes({ "23", "5", "0", "1", "2", "3" });
    FillFormat("/rec", "22050", "16", "ステレオ");
    Reserve();
    EXPECT_EQ(TakeCommands(), (Commands{ "open new type waveaudio alias TestFile",
                                         "set TestFile bitspersample 16 channels 2 samplespersec 22050",
                                         "close TestFile" }));
    EXPECT_TRUE(user.Boxes().empty());
    EXPECT_EQ(Title(), "予約中-Nivora");
    // The form is disabled while armed, but Stop and OK stay enabled.
    EXPECT_EQ(FormState(), 0);
    EXPECT_TRUE(dlg.GetDlgItem(IDC_STOP)->IsWindowEnabled());
    EXPECT_TRUE(dlg.GetDlgItem(IDOK)->IsWindowEnabled());
    EXPECT_TRUE(Ticking());
    EXPECT_EQ(std::make_tuple(g_schedule.start.hour, g_schedule.start.minute, g_schedule.start.second),
              std::make_tuple(23, 5, 0));
    EXPECT_EQ(std::make_tuple(g_schedule.end.hour, g_schedule.end.minute, g_schedule.end.second),
              std::make_tuple(1, 2, 3));
    EXPECT_EQ(g_recording, 0);
    EXPECT_EQ(g_channelCount, "2");
}

struct RangeCase {
    const char* name;
    Times times;
    bool accepted;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class TimeRangeTest : public ReserveTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(TimeRangeTest, OnlyHoursUpTo23AndMinutesAndSecondsUpTo59Arm)
{
    FillTimes(GetParam().times);
    FillFormat("/rec", "11025", "16", "モノラル");
    // Only a rejected case shows a box, so only then is an answer queued; an accepted case must
    // show none.
    if (!GetParam().accepted)
        user.Answer(IDOK);
    Reserve();
    // The probe goes out whether the times pass or not, so the format is probed before the times
    // are judged.
    EXPECT_EQ(TakeCommands(), kProbe);
    if (GetParam().accepted) {
        EXPECT_TRUE(user.Boxes().empty());
        EXPECT_EQ(Title(), "予約中-Nivora");
        EXPECT_TRUE(Ticking());
        return;
    }
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].text, kTimeMessage);
    EXPECT_EQ(user.Boxes()[0].caption, "入れ直してください");
    EXPECT_EQ(user.Boxes()[0].type, MB_ICONERROR | MB_OK);
    EXPECT_EQ(user.Boxes()[0].owner, &dlg);
    ExpectIdleAndNothingArmed();
}

// The bounds are inclusive at 0 and at 23 or 59; 24, 60 and any negative value are refused, as are
// texts far beyond the 32-bit range, such as 99999999999.
INSTANTIATE_TEST_SUITE_P(
    Values, TimeRangeTest,
    ::testing::Values(RangeCase{ "AllZero", { "0", "0", "0", "0", "0", "0" }, true },
                      RangeCase{ "AllHighest", { "23", "59", "59", "23", "59", "59" }, true },
                      RangeCase{ "StartHour24", { "24", "0", "0", "1", "0", "0" }, false },
                      RangeCase{ "EndHour24", { "1", "0", "0", "24", "0", "0" }, false },
                      RangeCase{ "StartMinute60", { "1", "60", "0", "1", "0", "0" }, false },
                      RangeCase{ "EndMinute60", { "1", "0", "0", "1", "60", "0" }, false },
                      RangeCase{ "StartSecond60", { "1", "0", "60", "1", "0", "0" }, false },
                      RangeCase{ "EndSecond60", { "1", "0", "0", "1", "0", "60" }, false },
                      RangeCase{ "NegativeStartHour", { "-1", "0", "0", "1", "0", "0" }, false },
                      RangeCase{ "NegativeEndMinute", { "1", "0", "0", "1", "-1", "0" }, false },
                      RangeCase{ "NegativeStartSecond", { "1", "0", "-1", "1", "0", "0" }, false },
                      RangeCase{ "NegativeEndSecond", { "1", "0", "0", "1", "0", "-5" }, false },
                      RangeCase{ "HugeEndHour", { "1", "0", "0", "99999999999", "0", "0" }, false },
                      RangeCase{ "MostNegativeStartMinute", { "1", "-99999999999", "0", "1", "0", "0" }, false }),
    [](const auto& info) { return std::string(info.param.name); });

// When both checks fail, only the time message is shown, a single box, and only after all three
// probe commands (sentAtBox is 3).
TEST_F(ReserveTest, BadTimesAndARejectedFormatShowOnlyTheTimeMessageAfterTheProbeIsClosed)
{
    // A failing set command is how the probe refuses the format.
    FailCommandsStartingWith("set TestFile");
    FillTimes({ "25", "0", "0", "1", "0", "0" });
    FillFormat("/rec", "11025", "16", "モノラル");
    AnswerNotingCommands(1);
    Reserve();
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].text, kTimeMessage);
    EXPECT_EQ(sentAtBox, std::vector<size_t>{ 3 });
    EXPECT_EQ(commands.back(), "close TestFile");
    ExpectIdleAndNothingArmed();
}

// The rate text "11025Hz" reaches the set command unchanged; the refusal then shows the format
// message, not the time one.
TEST_F(ReserveTest, RejectedFormatShowsItsMessageAfterTheProbeIsClosed)
{
    FailCommandsStartingWith("set TestFile");
    FillTimes(kValid);
    FillFormat("/rec", "11025Hz", "16", "モノラル");
    AnswerNotingCommands(1);
    Reserve();
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].text, kFormatMessage);
    EXPECT_EQ(user.Boxes()[0].caption, "Nivora");
    EXPECT_EQ(user.Boxes()[0].type, MB_ICONERROR | MB_OK);
    EXPECT_EQ(sentAtBox, std::vector<size_t>{ 3 });
    EXPECT_EQ(commands[1], "set TestFile bitspersample 16 channels 1 samplespersec 11025Hz");
    ExpectIdleAndNothingArmed();
}

// With no input, the real device cannot open; all three probe commands are still sent, the format
// message is shown and no device stays open.
TEST_F(ReserveTest, ProbeThatCannotOpenRefusesArmingThroughTheFormatMessage)
{
    nivora::audio::UseNoInput();
    UseRealDevice();
    FillTimes(kValid);
    FillFormat("/rec", "11025", "16", "モノラル");
    user.Answer(IDOK);
    Reserve();
    EXPECT_EQ(TakeCommands(), kProbe);
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].text, kFormatMessage);
    EXPECT_EQ(nivora::mci::OpenMciDeviceCount(), 0u);
    ExpectIdleAndNothingArmed();
}

// The signal input accepts only 8000 and 44100 Hz at 16 bits, so 22050 is refused; after the rate
// box is changed to 44100, the second Reserve arms without adding a box.
TEST_F(ReserveTest, RealProbeOnTheSignalInputJudgesTheFormatAndLeavesNothingOpen)
{
    nivora::audio::SignalShape signal;
    signal.rates = { 8000, 44100 };
    signal.bits = { 16 };
    nivora::audio::UseSignalInput(signal);
    UseRealDevice();
    FillTimes(kValid);
    FillFormat("/rec", "22050", "16", "ステレオ");
    user.Answer(IDOK);
    Reserve();
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].text, kFormatMessage);
    nivora::test::SetText(dlg, IDC_RATE, "44100");
    Reserve();
    EXPECT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(Title(), "予約中-Nivora");
    EXPECT_EQ(nivora::mci::OpenMciDeviceCount(), 0u);
}

// The transfer stops at the bad box and both checks pass on the values it
// left: its message comes once per transfer and the reservation is armed.
TEST_F(ReserveTest, BoxThatIsNoWholeNumberShowsTheTransferMessageTwiceAndStillArms)
{
    // Typed 10:x:07 and 11:30:08 arm as 00:00:07 and 00:00:08: only the seconds survive the
    // stopped transfer, and one box is answered for each of the two transfers.
    FillTimes({ "10", "x", "7", "11", "30", "8" });
    FillFormat("/rec", "11025", "16", "モノラル");
    user.Answer(IDOK).Answer(IDOK);
    Reserve();
    ASSERT_EQ(user.Boxes().size(), 2u);
    for (const auto& box : user.Boxes())
        EXPECT_EQ(box.text, "整数を入力してください。");
    EXPECT_EQ(Title(), "予約中-Nivora");
    EXPECT_EQ(std::make_tuple(g_schedule.start.hour, g_schedule.start.minute, g_schedule.start.second),
              std::make_tuple(0, 0, 7));
    EXPECT_EQ(std::make_tuple(g_schedule.end.hour, g_schedule.end.minute, g_schedule.end.second),
              std::make_tuple(0, 0, 8));
    // The transfer never reached the format boxes: the probe used the empty members.
    EXPECT_EQ(TakeCommands()[1], "set TestFile bitspersample 16 channels 1 samplespersec ");
}

// The texts typed into the three format boxes, the set command the probe must send for them, and
// the g_channelCount the derivation must leave.
struct FormatCase {
    const char* name;
    const char* bits;
    const char* channels;
    const char* rate;
    const char* command;
    const char* channelCount;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormatValuesTest : public ReserveTest, public ::testing::WithParamInterface<FormatCase> {};

// The probe at arming and the device at the start second derive the same
// values from the same texts, each assigning g_channelCount on the way.
TEST_P(FormatValuesTest, BitsAndChannelsComeFromExactTexts)
{
    FillTimes(kValid);
    FillFormat("/rec", GetParam().rate, GetParam().bits, GetParam().channels);
    Reserve();
    EXPECT_EQ(TakeCommands()[1], GetParam().command);
    EXPECT_EQ(g_channelCount, GetParam().channelCount);

    // Overwritten, so the check after the start tick proves that the start second assigns it again
    // and that it is not left over from arming.
    g_channelCount = "x";
    // The kValid start second opens the real take: three commands, with the same set command as
    // the probe's but on the WaveFile alias.
    TickAt(LocalTime(10, 0, 0));
    std::string atStart = GetParam().command;
    // Eight is the length of "TestFile", so exactly the alias is swapped.
    atStart.replace(atStart.find("TestFile"), 8, "WaveFile");
    const Commands sent = TakeCommands();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1], atStart);
    EXPECT_EQ(g_channelCount, GetParam().channelCount);
}

// Only the exact text "8" gives 8 bits and only the exact ステレオ gives two channels; a trailing
// blank, a full-width digit or half-width kana falls back to 16 bits mono, and the rate text is
// copied verbatim, leading blank and Hz included.
INSTANTIATE_TEST_SUITE_P(
    Texts, FormatValuesTest,
    ::testing::Values(
        FormatCase{ "EightStereo", "8", "ステレオ", "8000", "set TestFile bitspersample 8 channels 2 samplespersec 8000", "2" },
        FormatCase{ "SixteenMono", "16", "モノラル", "48000", "set TestFile bitspersample 16 channels 1 samplespersec 48000", "1" },
        FormatCase{ "TrailingBlanks", "8 ", "ステレオ ", "44100", "set TestFile bitspersample 16 channels 1 samplespersec 44100", "1" },
        FormatCase{ "Empty", "", "", "", "set TestFile bitspersample 16 channels 1 samplespersec ", "1" },
        FormatCase{ "FullWidthAndHalfWidth", "８", "ｽﾃﾚｵ", "11025", "set TestFile bitspersample 16 channels 1 samplespersec 11025", "1" },
        FormatCase{ "RateUnchecked", "8", "ステレオ", " 22050Hz", "set TestFile bitspersample 8 channels 2 samplespersec  22050Hz", "2" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace nivora::test
