// The recording clock: what each tick does, scenario by scenario, with the
// settable clock, the scripted user and the device's command log.
#include "tests/support/MainDialogFixture.h"

#include "platform/framework/Clock.h"

#include <ostream>
#include <sstream>

namespace nivora::test {
namespace {

constexpr const char* kIdle = "待機中-Nivora";
constexpr const char* kArmed = "予約中-Nivora";
constexpr const char* kRecording = "録音中-Nivora";

const Commands kStart{ "open new type waveaudio alias WaveFile",
                       "set WaveFile bitspersample 16 channels 2 samplespersec 22050", "record WaveFile" };

Commands EndWith(const std::string& saveCommand)
{
    return { "stop  WaveFile", saveCommand, "close WaveFile" };
}

// A moment of March 2001, local time.
time_t Day(int day, int h, int m, int s)
{
    return Local(2001, 3, day, h, m, s);
}

// The lines of `stderr` that tell of a window passed over (others, such as
// the one about keeping the desktop awake, may come at any time).
std::string PassedOverLines(const std::string& stderrText)
{
    std::string lines;
    std::istringstream in(stderrText);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("nivora: the clock passed over", 0) == 0)
            lines += line + "\n";
    return lines;
}

// One tick and what must follow it.
struct Step {
    time_t at;
    Commands sent;
    const char* title;
    int recording;
};

class ClockTest : public MainDialogTest {
protected:
    // Arms at `armedAt` (by default an hour before the 10 o'clock the cases
    // use): the arming is the first reading the clock goes on from.
    void Arm(const Times& times, const char* folder = "/rec", time_t armedAt = Day(15, 9, 0, 0))
    {
        SetClock(armedAt);
        FillTimes(times);
        FillFormat(folder, "22050", "16", "ステレオ");
        Reserve();
        ASSERT_EQ(Title(), kArmed);
        probe = TakeCommands();
    }

    void Run(const std::vector<Step>& steps)
    {
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& step = steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1) + " at " + CTime(step.at).Format("%Y-%m-%d %H:%M:%S").str());
            TickAt(step.at);
            EXPECT_EQ(TakeCommands(), step.sent);
            EXPECT_EQ(Title(), step.title);
            EXPECT_EQ(g_recording, step.recording);
            const bool idle = std::string(step.title) == kIdle;
            EXPECT_EQ(FormState(), idle ? 1 : 0);
            EXPECT_EQ(Ticking(), !idle);
        }
    }

    Commands probe;  // what arming sent
};

// What the dialog looked like when the device received a command.
struct Seen {
    std::string command;
    int recording;
    std::string title;
    bool ticking;
    int form;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os)
{
    *os << "\"" << s.command << "\" recording=" << s.recording << " title=" << s.title
        << " ticking=" << s.ticking << " form=" << s.form;
}

// Every command of one recording, byte for byte, each with the state the
// dialog was in when it went out: the start branch marks the take as running
// before it opens the device, the end branch stops the clock before the stop
// command and gives the form back only after the device is closed.
TEST_F(ClockTest, WholeRoadFromArmingToTheSavedTake)
{
    std::vector<Seen> seen;
    answer = [&](const std::string& command) -> std::optional<MCIERROR> {
        seen.push_back({ command, g_recording, Title(), Ticking(), FormState() });
        return 0;
    };
    Arm({ "10", "0", "0", "10", "0", "3" });
    Run({
        { Day(15, 9, 59, 59), {}, kArmed, 0 },
        { Day(15, 10, 0, 0), kStart, kRecording, 1 },
        { Day(15, 10, 0, 0), {}, kRecording, 1 },  // a second tick in the start second
        { Day(15, 10, 0, 2), {}, kRecording, 1 },
        { Day(15, 10, 0, 3), EndWith("save  WaveFile /rec\\01_0315_1000_03.wav"), kIdle, 0 },
    });
    EXPECT_TRUE(user.Boxes().empty());
    EXPECT_EQ(seen, (std::vector<Seen>{
                        { "open new type waveaudio alias TestFile", 0, kIdle, false, 1 },
                        { "set TestFile bitspersample 16 channels 2 samplespersec 22050", 0, kIdle, false, 1 },
                        { "close TestFile", 0, kIdle, false, 1 },
                        { "open new type waveaudio alias WaveFile", 1, kRecording, true, 0 },
                        { "set WaveFile bitspersample 16 channels 2 samplespersec 22050", 1, kRecording, true, 0 },
                        { "record WaveFile", 1, kRecording, true, 0 },
                        { "stop  WaveFile", 0, kRecording, false, 0 },
                        { "save  WaveFile /rec\\01_0315_1000_03.wav", 0, kRecording, false, 0 },
                        { "close WaveFile", 0, kRecording, false, 0 },
                    }));
}

// The comparisons and the take's name come from one reading of the clock,
// even when the clock moves on while the tick is being handled.
TEST_F(ClockTest, EachTickReadsTheClockOnce)
{
    Arm({ "10", "0", "0", "10", "0", "3" });
    for (const time_t at : { Day(15, 10, 0, 0), Day(15, 10, 0, 3) }) {
        int reads = 0;
        nivora::SetClockForTesting([&reads, at] { return at + reads++; });
        nivora::test::Tick(dlg, ID_CLOCK_TIMER);
        SetClock(at);
        EXPECT_EQ(reads, 1);
    }
    EXPECT_EQ(TakeCommands(), (Commands{ kStart[0], kStart[1], kStart[2], "stop  WaveFile",
                                         "save  WaveFile /rec\\01_0315_1000_03.wav", "close WaveFile" }));
    EXPECT_EQ(Title(), kIdle);
}

TEST_F(ClockTest, EndTimeBeforeTheStartDoesNothing)
{
    Arm({ "10", "0", "5", "10", "0", "2" });
    Run({
        { Day(15, 10, 0, 2), {}, kArmed, 0 },
        { Day(15, 10, 0, 5), kStart, kRecording, 1 },
        { Day(15, 10, 0, 6), {}, kRecording, 1 },
        { Day(16, 10, 0, 2), EndWith("save  WaveFile /rec\\01_0316_1000_02.wav"), kIdle, 0 },
    });
}

TEST_F(ClockTest, StartEqualToEndWithASecondTickInThatSecondSavesAtOnce)
{
    Arm({ "12", "30", "0", "12", "30", "0" });
    Run({
        { Day(15, 12, 30, 0), kStart, kRecording, 1 },
        { Day(15, 12, 30, 0), EndWith("save  WaveFile /rec\\01_0315_1230_00.wav"), kIdle, 0 },
    });
}

TEST_F(ClockTest, StartEqualToEndWithOneTickInThatSecondRunsADay)
{
    Arm({ "12", "30", "0", "12", "30", "0" });
    Run({
        { Day(15, 12, 30, 0), kStart, kRecording, 1 },
        { Day(15, 12, 30, 1), {}, kRecording, 1 },
        { Day(16, 12, 29, 59), {}, kRecording, 1 },
        { Day(16, 12, 30, 0), EndWith("save  WaveFile /rec\\01_0316_1230_00.wav"), kIdle, 0 },
    });
}

TEST_F(ClockTest, RecordingAcrossMidnightIsNamedAfterTheNextDay)
{
    Arm({ "23", "59", "58", "0", "0", "2" });
    Run({
        { Day(15, 23, 59, 58), kStart, kRecording, 1 },
        { Day(15, 23, 59, 59), {}, kRecording, 1 },
        { Day(16, 0, 0, 0), {}, kRecording, 1 },
        { Day(16, 0, 0, 1), {}, kRecording, 1 },
        { Day(16, 0, 0, 2), EndWith("save  WaveFile /rec\\01_0316_0000_02.wav"), kIdle, 0 },
    });
}

// A tick that comes late acts on the seconds it passed over, since the
// previous tick or the arming. Each case: the times, when it was armed, its
// ticks, and whether it said that a whole window passed.
struct LateTick {
    const char* name;
    Times times;
    time_t armedAt;
    std::vector<Step> steps;
    bool windowPassed = false;
};

void PrintTo(const LateTick& c, std::ostream* os) { *os << c.name; }

class LateTickTest : public ClockTest, public ::testing::WithParamInterface<LateTick> {};

TEST_P(LateTickTest, ActsOnWhatItPassedOver)
{
    const LateTick& c = GetParam();
    Arm(c.times, "/rec", c.armedAt);
    ::testing::internal::CaptureStderr();
    Run(c.steps);
    const std::string said = PassedOverLines(::testing::internal::GetCapturedStderr());
    const std::string line = "nivora: the clock passed over the whole reservation";
    EXPECT_EQ(said.find(line) != std::string::npos, c.windowPassed) << said;
    EXPECT_EQ(said.find(line), said.rfind(line)) << "one line: " << said;
}

const Times k10To1005{ "10", "0", "0", "10", "0", "5" };

INSTANTIATE_TEST_SUITE_P(
    Clock, LateTickTest,
    ::testing::Values(
        LateTick{ "StartPassedOverStartsAtOnce", k10To1005, Day(15, 9, 0, 0),
                  { { Day(15, 9, 59, 58), {}, kArmed, 0 },
                    { Day(15, 10, 0, 2), kStart, kRecording, 1 },
                    { Day(15, 10, 0, 3), {}, kRecording, 1 },
                    { Day(15, 10, 0, 5), EndWith("save  WaveFile /rec\\01_0315_1000_05.wav"), kIdle, 0 } } },
        LateTick{ "EndPassedOverEndsAndSavesAtOnce", k10To1005, Day(15, 9, 0, 0),
                  { { Day(15, 10, 0, 0), kStart, kRecording, 1 },
                    { Day(15, 10, 0, 4), {}, kRecording, 1 },
                    { Day(15, 10, 0, 9), EndWith("save  WaveFile /rec\\01_0315_1000_09.wav"), kIdle, 0 } } },
        LateTick{ "EndPassedOverDaysLaterEndsAtOnce", k10To1005, Day(15, 9, 0, 0),
                  { { Day(15, 10, 0, 0), kStart, kRecording, 1 },
                    { Day(17, 9, 0, 0), EndWith("save  WaveFile /rec\\01_0317_0900_00.wav"), kIdle, 0 } } },
        LateTick{ "WholeWindowPassedOverStaysArmedForTheNextDay", k10To1005, Day(15, 9, 0, 0),
                  { { Day(15, 9, 59, 59), {}, kArmed, 0 },
                    { Day(15, 10, 0, 6), {}, kArmed, 0 },
                    { Day(15, 10, 0, 7), {}, kArmed, 0 },
                    { Day(16, 10, 0, 0), kStart, kRecording, 1 } },
                  true },
        LateTick{ "TickInTheEndSecondAfterAPassedStartClosesTheWindow", k10To1005, Day(15, 9, 0, 0),
                  { { Day(15, 9, 59, 59), {}, kArmed, 0 }, { Day(15, 10, 0, 5), {}, kArmed, 0 } },
                  true },
        LateTick{ "SleepIntoTheNextDaysWindowStartsIt", k10To1005, Day(15, 9, 0, 0),
                  { { Day(16, 10, 0, 3), kStart, kRecording, 1 },
                    { Day(16, 10, 0, 5), EndWith("save  WaveFile /rec\\01_0316_1000_05.wav"), kIdle, 0 } } },
        LateTick{ "EndPassedOverWhileArmedDoesNothing", { "10", "0", "5", "10", "0", "2" }, Day(15, 9, 0, 0),
                  { { Day(15, 10, 0, 1), {}, kArmed, 0 },
                    { Day(15, 10, 0, 4), {}, kArmed, 0 },
                    { Day(15, 10, 0, 5), kStart, kRecording, 1 } } },
        LateTick{ "ArmedWithinTheStartSecondStartsOnlyIfTheFirstTickIsStillInIt", k10To1005, Day(15, 10, 0, 0),
                  { { Day(15, 10, 0, 1), {}, kArmed, 0 },
                    { Day(15, 10, 0, 6), {}, kArmed, 0 },
                    { Day(16, 10, 0, 0), kStart, kRecording, 1 } } },
        LateTick{ "ArmedWithinTheStartSecondAndTheFirstTickInItStarts", k10To1005, Day(15, 10, 0, 0),
                  { { Day(15, 10, 0, 0), kStart, kRecording, 1 } } },
        LateTick{ "StartEqualToEndPassedOverStartsADayLongTake", { "12", "30", "0", "12", "30", "0" },
                  Day(15, 9, 0, 0),
                  { { Day(15, 12, 30, 1), kStart, kRecording, 1 },
                    { Day(15, 12, 30, 2), {}, kRecording, 1 },
                    { Day(16, 12, 30, 0), EndWith("save  WaveFile /rec\\01_0316_1230_00.wav"), kIdle, 0 } } },
        // Set back, the clock passes nothing over; a second it reads again
        // can only do what is left to do.
        LateTick{ "ClockSetBackNeitherStartsNorEndsTwice", k10To1005, Day(15, 10, 30, 0),
                  { { Day(15, 10, 30, 1), {}, kArmed, 0 },
                    { Day(15, 9, 59, 58), {}, kArmed, 0 },
                    { Day(15, 10, 0, 0), kStart, kRecording, 1 },
                    { Day(15, 10, 0, 1), {}, kRecording, 1 },
                    { Day(15, 9, 59, 0), {}, kRecording, 1 },
                    { Day(15, 10, 0, 0), {}, kRecording, 1 },
                    { Day(15, 10, 0, 4), {}, kRecording, 1 },
                    { Day(15, 10, 0, 6), EndWith("save  WaveFile /rec\\01_0315_1000_06.wav"), kIdle, 0 } } }),
    [](const ::testing::TestParamInfo<LateTick>& info) { return std::string(info.param.name); });

// The start branch reads the format members as they are; it does not look at
// the boxes again.
TEST_F(ClockTest, StartSecondUsesTheFormatMembersNotTheBoxes)
{
    Arm({ "10", "0", "0", "10", "0", "3" });
    nivora::test::SetText(dlg, IDC_BITS, "8");
    dlg.m_channels = "モノラル";
    dlg.m_rate = "8000";
    TickAt(Day(15, 10, 0, 0));
    EXPECT_EQ(TakeCommands()[1], "set WaveFile bitspersample 16 channels 1 samplespersec 8000");
    EXPECT_EQ(g_channelCount, "1");
}

TEST_F(ClockTest, FormatRefusedAtTheStartShowsTheCommandAndStillRecords)
{
    Arm({ "10", "0", "0", "10", "0", "3" });
    FailCommandsStartingWith("set WaveFile");
    user.Answer(IDOK);
    TickAt(Day(15, 10, 0, 0));
    EXPECT_EQ(TakeCommands(), kStart);
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].text, kStart[1]);
    EXPECT_EQ(user.Boxes()[0].caption, "error");
    EXPECT_EQ(user.Boxes()[0].type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(Title(), kRecording);
    EXPECT_EQ(g_recording, 1);
}

// The start branch marks the take as running before it can show a box, so a
// tick inside the box can only end it.
TEST_F(ClockTest, TickDuringTheStartBranchsBoxCanOnlyEndTheTake)
{
    Arm({ "10", "0", "0", "10", "0", "1" });
    FailCommandsStartingWith("open new type waveaudio alias WaveFile");
    user.AnswerWith([&](const nivora::MessageBoxRequest&) {
        EXPECT_EQ(g_recording, 1);
        EXPECT_EQ(Title(), kRecording);
        TickAt(Day(15, 10, 0, 0));  // the same second again: nothing
        EXPECT_EQ(commands.size(), 1u);
        TickAt(Day(15, 10, 0, 1));  // the end second: the end branch runs inside the box
        return IDOK;
    });
    TickAt(Day(15, 10, 0, 0));
    EXPECT_EQ(TakeCommands(), (Commands{ "open new type waveaudio alias WaveFile", "stop  WaveFile",
                                         "save  WaveFile /rec\\01_0315_1000_01.wav", "close WaveFile",
                                         kStart[1], "record WaveFile" }));
    EXPECT_EQ(Title(), kIdle);
    EXPECT_EQ(g_recording, 0);
}

// The input is gone at the start second: the real device refuses open, set,
// record and every save; the prompt comes back until cancelled, and the
// device is closed all the same.
TEST_F(ClockTest, OpenFailureRecordsNothingAndTheSavePromptsUntilCancelled)
{
    nivora::audio::UseSignalInput(nivora::audio::SignalShape{});
    UseRealDevice();
    SetClock(Day(15, 9, 0, 0));
    FillTimes({ "10", "0", "0", "10", "0", "2" });
    FillFormat("/tmp", "11025", "16", "モノラル");
    Reserve();
    ASSERT_EQ(Title(), kArmed);
    TakeCommands();
    nivora::audio::UseNoInput();

    user.Answer(IDOK).Answer(IDOK);
    TickAt(Day(15, 10, 0, 0));
    EXPECT_EQ(TakeCommands(), (Commands{ "open new type waveaudio alias WaveFile",
                                         "set WaveFile bitspersample 16 channels 1 samplespersec 11025",
                                         "record WaveFile" }));
    ASSERT_EQ(user.Boxes().size(), 2u);
    EXPECT_EQ(user.Boxes()[0].text, "作成の失敗");
    EXPECT_EQ(user.Boxes()[1].text, "set WaveFile bitspersample 16 channels 1 samplespersec 11025");
    for (const auto& box : user.Boxes()) {
        EXPECT_EQ(box.caption, "error");
        EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));
        EXPECT_EQ(box.owner, &dlg);
    }
    EXPECT_EQ(Title(), kRecording);
    EXPECT_EQ(g_recording, 1);

    user.Answer(IDOK).Drive([&](CDialog& prompt) {
        // The end branch has stopped the clock before it saves.
        EXPECT_EQ(g_recording, 0);
        EXPECT_FALSE(dlg.IsTimerRunning(ID_CLOCK_TIMER));
        nivora::test::SetText(prompt, IDC_FOLDER, "/var/tmp");
        nivora::test::Click(prompt, IDOK);
    });
    user.Answer(IDOK).Drive([](CDialog& prompt) { nivora::test::Click(prompt, IDCANCEL); });
    TickAt(Day(15, 10, 0, 2));
    EXPECT_EQ(TakeCommands(), (Commands{ "stop  WaveFile", "save  WaveFile /tmp\\01_0315_1000_02.wav",
                                         "save  WaveFile /var/tmp\\01_0315_1000_02.wav", "close WaveFile" }));
    ASSERT_EQ(user.Boxes().size(), 4u);
    EXPECT_EQ(user.Boxes()[2].text, "パス名が不正なため保存できません");
    EXPECT_EQ(user.Boxes()[3].text, "パス名が不正なため保存できません");
    EXPECT_EQ(Title(), kIdle);
    EXPECT_EQ(FormState(), 1);
    EXPECT_FALSE(dlg.IsTimerRunning(ID_CLOCK_TIMER));
}

// Time zones with daylight saving, as POSIX rules: the comparison is with the
// local wall-clock time of each tick.
class DaylightSavingTest : public ClockTest {
protected:
    // Ticks once a second of real time through [from, to).
    void TickThrough(time_t from, time_t to)
    {
        for (time_t t = from; t < to; ++t)
            TickAt(t);
    }
    ScopedTimeZone zone{ "CET-1CEST,M3.5.0,M10.5.0/3" };
};

// 31 March 2024: 02:00 CET becomes 03:00 CEST. A time in the skipped hour
// comes when the clock jumps over it.
TEST_F(DaylightSavingTest, WindowInTheSkippedHourIsPassedOverAndComesTheNextDay)
{
    Arm({ "2", "30", "0", "2", "30", "5" }, "/rec", Local(2024, 3, 31, 1, 0, 0));
    ::testing::internal::CaptureStderr();
    TickThrough(Local(2024, 3, 31, 1, 0, 0), Local(2024, 3, 31, 5, 0, 0));
    EXPECT_EQ(PassedOverLines(::testing::internal::GetCapturedStderr()),
              "nivora: the clock passed over the whole reservation 02:30:00-02:30:05 between 2024-03-31 01:59:59 "
              "and 2024-03-31 03:00:00; it stays armed for the next day\n");
    EXPECT_TRUE(TakeCommands().empty());
    EXPECT_EQ(Title(), kArmed);
    // The next day it comes, and the take is named after that day.
    TickThrough(Local(2024, 4, 1, 2, 29, 59), Local(2024, 4, 1, 2, 30, 6));
    const Commands sent = TakeCommands();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[4], "save  WaveFile /rec\\24_0401_0230_05.wav");
    EXPECT_EQ(Title(), kIdle);
}

TEST_F(DaylightSavingTest, TakeEndingInTheSkippedHourEndsWhenTheClockJumps)
{
    Arm({ "1", "59", "58", "2", "30", "0" }, "/rec", Local(2024, 3, 31, 1, 0, 0));
    TickThrough(Local(2024, 3, 31, 1, 59, 57), Local(2024, 3, 31, 1, 59, 59));
    EXPECT_EQ(TakeCommands(), kStart);
    TickAt(Local(2024, 3, 31, 1, 59, 59));
    EXPECT_TRUE(TakeCommands().empty());
    TickAt(Local(2024, 3, 31, 3, 0, 0));
    EXPECT_EQ(TakeCommands(), EndWith("save  WaveFile /rec\\24_0331_0300_00.wav"));
    EXPECT_EQ(Title(), kIdle);
}

TEST_F(DaylightSavingTest, TakeStartingInTheSkippedHourStartsWhenTheClockJumps)
{
    Arm({ "2", "30", "0", "3", "0", "2" }, "/rec", Local(2024, 3, 31, 1, 0, 0));
    TickAt(Local(2024, 3, 31, 1, 59, 59));
    EXPECT_TRUE(TakeCommands().empty());
    TickAt(Local(2024, 3, 31, 3, 0, 0));
    EXPECT_EQ(TakeCommands(), kStart);
    TickThrough(Local(2024, 3, 31, 3, 0, 1), Local(2024, 3, 31, 3, 0, 3));
    EXPECT_EQ(TakeCommands(), EndWith("save  WaveFile /rec\\24_0331_0300_02.wav"));
}

// 27 October 2024: 03:00 CEST becomes 02:00 CET; 02:00 to 03:00 comes twice.
// A sleep from the first pass into the second passes over the first pass's
// window: the second pass's is the one still to come.
TEST_F(DaylightSavingTest, SleepFromTheFirstPassIntoTheSecondRecordsTheSecondPass)
{
    Arm({ "2", "30", "0", "2", "45", "0" }, "/rec", Local(2024, 10, 27, 2, 20, 0, 1));
    TickAt(Local(2024, 10, 27, 2, 35, 0, 0));
    EXPECT_EQ(TakeCommands(), kStart);
    TickAt(Local(2024, 10, 27, 2, 44, 59, 0));
    EXPECT_TRUE(TakeCommands().empty());
    TickAt(Local(2024, 10, 27, 2, 45, 0, 0));
    EXPECT_EQ(TakeCommands(), EndWith("save  WaveFile /rec\\24_1027_0245_00.wav"));
}

TEST_F(DaylightSavingTest, RepeatedHourMatchesOnItsFirstPass)
{
    // 27 October 2024: 03:00 CEST becomes 02:00 CET; 02:00 to 03:00 comes twice.
    Arm({ "2", "30", "0", "2", "30", "2" }, "/rec", Local(2024, 10, 27, 1, 0, 0));
    const time_t firstPass = Local(2024, 10, 27, 2, 30, 0, 1);
    const time_t secondPass = Local(2024, 10, 27, 2, 30, 0, 0);
    ASSERT_EQ(secondPass - firstPass, 3600);
    TickThrough(Local(2024, 10, 27, 1, 0, 0), firstPass);
    EXPECT_TRUE(TakeCommands().empty());
    TickAt(firstPass);
    EXPECT_EQ(TakeCommands(), kStart);
    TickAt(firstPass + 1);
    TickAt(firstPass + 2);
    EXPECT_EQ(TakeCommands(), EndWith("save  WaveFile /rec\\24_1027_0230_02.wav"));
    TickThrough(firstPass + 3, secondPass + 10);
    EXPECT_TRUE(TakeCommands().empty());
    EXPECT_EQ(Title(), kIdle);
}

} // namespace
} // namespace nivora::test
