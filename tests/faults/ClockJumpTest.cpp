// The clock of a running program moved under it, as a sleep, a stopped
// process or a clock stepped by hand or by NTP moves it: the program code in
// a process of its own on real timers, its wall clock moved by libfaketime
// (Debian package faketime) while the process is stopped (SIGSTOP), then let
// go on (SIGCONT). Its monotonic clock stays real, as Qt's timers need.
// A suspend, which no test may take, moves the wall clock and the time the
// computer has slept together; the helper reads the latter from a file the
// test writes while the process is stopped.
// The rules themselves, case by case, are in tests/recording/ClockTest.cpp.
#include "tests/faults/FaultSupport.h"
#include "tests/support/MainDialogFixture.h"
#include "tests/support/WavCheck.h"

#include <csignal>
#include <ctime>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace nivora::faults {
namespace {

constexpr const char* kFakeTime = NIVORA_FAKETIME;
constexpr const char* kPassedOver = "nivora: the clock passed over the whole reservation";

class ClockJump : public ::testing::Test {
protected:
    // Starts the helper in `zone` with its wall clock at `at`, armed for
    // `times` into the takes folder; returns once it says so.
    void Start(const char* zone, const test::Times& times, std::function<time_t()> at, bool sleeps = false)
    {
        if (access(kFakeTime, R_OK) != 0)
            GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
        std::filesystem::create_directories(takes_);
        zone_.emplace(zone);
        SetClock(at());
        std::vector<std::string> args{ "clock", times.startHour, times.startMin, times.startSec, times.endHour,
                                       times.endMin, times.endSec, takes_.string() };
        if (sleeps)
            args.push_back(sleptFile_.string());
        std::string why;
        ASSERT_TRUE(program_.StartProgram(NIVORA_FAULT_HELPER, args,
                                          { { "LD_PRELOAD", kFakeTime },
                                            { "FAKETIME_TIMESTAMP_FILE", clockFile_.string() },
                                            { "FAKETIME_NO_CACHE", "1" },
                                            { "FAKETIME_DONT_FAKE_MONOTONIC", "1" },
                                            { "TZ", zone },
                                            { "XDG_CONFIG_HOME", (scratch_.Path() / "config").string() },
                                            { "XDG_CACHE_HOME", (scratch_.Path() / "cache").string() } },
                                          why))
            << why;
        ASSERT_TRUE(WaitFor("armed")) << Said();
    }

    // The helper's wall clock reads `at` from now on, and runs on from there.
    void SetClock(time_t at) { SetOffset(static_cast<long long>(at) - time(nullptr)); }

    void SetOffset(long long offset)
    {
        offset_ = offset;
        WriteFile(clockFile_, (offset >= 0 ? "+" : "") + std::to_string(offset));
    }

    static void WriteFile(const std::filesystem::path& path, const std::string& text)
    {
        const auto part = path.string() + ".part";
        std::ofstream(part) << text << "\n";
        std::filesystem::rename(part, path);
    }

    // The computer sleeps for `seconds` while the program is stopped: its
    // wall clock and the time it has slept move on together.
    void Sleep(int seconds)
    {
        program_.Kill(SIGSTOP);
        ASSERT_TRUE(Stopped()) << "the program did not stop";
        slept_ += seconds;
        WriteFile(sleptFile_, std::to_string(slept_));
        SetOffset(offset_ + seconds);
        program_.Kill(SIGCONT);
    }

    // Moves the clock to `at` while the program is stopped.
    void Jump(time_t at)
    {
        program_.Kill(SIGSTOP);
        ASSERT_TRUE(Stopped()) << "the program did not stop";
        SetClock(at);
        program_.Kill(SIGCONT);
    }

    bool Stopped()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream stat("/proc/" + std::to_string(program_.Pid()) + "/stat");
            std::string pid, name, state;
            stat >> pid >> name >> state;
            if (state == "T")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Reads the program's lines until one begins with `prefix` (within 30 s
    // of real time); that line.
    std::optional<std::string> WaitFor(const std::string& prefix)
    {
        while (const auto line = program_.ReadLine(std::chrono::seconds(30))) {
            lines_.push_back(*line);
            if (line->rfind(prefix, 0) == 0)
                return line;
        }
        return std::nullopt;
    }

    // What the program says over `seconds` of real time: ticks that must
    // change nothing.
    void Listen(int seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline)
            if (const auto line = program_.ReadLine(std::chrono::milliseconds(200)))
                lines_.push_back(*line);
    }

    int Count(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& line : lines_)
            n += line.rfind(prefix, 0) == 0;
        return n;
    }

    std::string Said() const
    {
        std::string all;
        for (const auto& line : lines_)
            all += line + "\n";
        return all;
    }

    // The one take saved; its file name.
    std::string OneTake() const
    {
        const auto saved = WavFilesIn(takes_);
        if (saved.size() != 1)
            return std::to_string(saved.size()) + " takes";
        const auto wav = test::ReadWav(saved[0].string());
        // Recorded for seconds, not on through the day.
        if (!wav || wav->frames <= 0 || wav->frames > 8000 * 60)
            return "an unreadable take or one of the wrong length: " + saved[0].filename().string();
        return saved[0].filename().string();
    }

    ScratchFolder scratch_;
    const std::filesystem::path takes_ = scratch_.Path() / "takes";
    const std::filesystem::path clockFile_ = scratch_.Path() / "clock";
    const std::filesystem::path sleptFile_ = scratch_.Path() / "slept";
    long long offset_ = 0;
    int slept_ = 0;
    std::optional<test::ScopedTimeZone> zone_;
    HelperProcess program_;
    std::vector<std::string> lines_;
};

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

time_t May(int h, int m, int s)
{
    return test::Local(2024, 5, 1, h, m, s);
}

TEST_F(ClockJump, StartSecondPassedOverStartsTheTakeAtOnce)
{
    Start("UTC0", { "10", "0", "0", "11", "0", "0" }, [] { return May(9, 59, 30); });
    Jump(May(10, 0, 20));
    const auto started = WaitFor("recording ");
    const bool passed = started && StartsWith(*started, "recording 2024-05-01 10:00:2") && Count(kPassedOver) == 0;
    RecordFault("the clock jumped over the start second (a sleep, a stopped process, a clock put forward)",
                started ? "started the take at " + started->substr(21) + ", the jump having landed at 10:00:20"
                        : "did not start the take",
                passed ? "nothing after the jump" : "the take (it waits for the next day)", passed);
    ASSERT_TRUE(started) << Said();
    EXPECT_TRUE(StartsWith(*started, "recording 2024-05-01 10:00:2")) << Said();
    EXPECT_EQ(Count(kPassedOver), 0) << Said();
}

TEST_F(ClockJump, EndSecondPassedOverEndsAndSavesTheTakeAtOnce)
{
    Start("UTC0", { "10", "0", "0", "10", "0", "20" }, [] { return May(9, 59, 30); });
    Jump(May(9, 59, 59));
    ASSERT_TRUE(WaitFor("recording ")) << Said();
    Jump(May(10, 5, 0));
    const auto ended = WaitFor("idle ");
    const std::string take = OneTake();
    const bool passed = ended && StartsWith(*ended, "idle 2024-05-01 10:05:0") && StartsWith(take, "24_0501_1005_0");
    RecordFault("the clock jumped over the end second of a running take",
                ended ? "ended and saved the take at " + ended->substr(16) + " (" + take + "), the jump having landed at 10:05:00"
                      : "did not end the take",
                passed ? "nothing" : "the disk, to a take that records on for a day", passed);
    ASSERT_TRUE(ended) << Said();
    EXPECT_TRUE(StartsWith(*ended, "idle 2024-05-01 10:05:0")) << Said();
    EXPECT_TRUE(StartsWith(OneTake(), "24_0501_1005_0")) << OneTake();
}

TEST_F(ClockJump, WholeWindowPassedOverStaysArmedAndSaysSoOnce)
{
    Start("UTC0", { "10", "0", "0", "10", "0", "5" }, [] { return May(9, 59, 30); });
    Jump(May(10, 0, 30));
    WaitFor(kPassedOver);
    Listen(3);
    const bool passed = Count(kPassedOver) == 1 && Count("recording ") == 0 && Count("idle ") == 0
        && WavFilesIn(takes_).empty();
    RecordFault("the clock jumped over a whole reserved window",
                passed ? "stayed armed for the next day, said so once on stderr" : "did otherwise: " + Said(),
                "nothing (there was nothing left to record)", passed);
    EXPECT_EQ(Count(kPassedOver), 1) << Said();
    EXPECT_EQ(Count("recording "), 0) << Said();
    EXPECT_EQ(Count("idle "), 0) << "still armed\n" << Said();
    EXPECT_TRUE(WavFilesIn(takes_).empty());
}

// 31 March 2024 in Berlin: 02:00 CET becomes 03:00 CEST. The end time does
// not exist that day; the take ends when the clock jumps over it.
TEST_F(ClockJump, TakeEndingInTheSkippedHourEndsAtTheJump)
{
    Start("Europe/Berlin", { "1", "59", "55", "2", "30", "0" }, [] { return test::Local(2024, 3, 31, 1, 59, 0); });
    Jump(test::Local(2024, 3, 31, 1, 59, 53));
    ASSERT_TRUE(WaitFor("recording ")) << Said();
    const auto ended = WaitFor("idle ");
    ASSERT_TRUE(ended) << Said();
    EXPECT_TRUE(StartsWith(*ended, "idle 2024-03-31 03:00:0")) << Said();
    EXPECT_TRUE(StartsWith(OneTake(), "24_0331_0300_0")) << OneTake();
}

// 27 October 2024 in Berlin: 03:00 CEST becomes 02:00 CET. A take from
// 02:59:57 to 02:00:02 ends five seconds later, in the repeated hour, once.
TEST_F(ClockJump, TakeAcrossTheRepeatedHourEndsInItsSecondPassOnce)
{
    Start("Europe/Berlin", { "2", "59", "57", "2", "0", "2" },
          [] { return test::Local(2024, 10, 27, 2, 59, 0, 1); });
    Jump(test::Local(2024, 10, 27, 2, 59, 56, 1));
    ASSERT_TRUE(WaitFor("recording 2024-10-27 02:59:5")) << Said();
    const auto ended = WaitFor("idle ");
    ASSERT_TRUE(ended) << Said();
    EXPECT_TRUE(StartsWith(*ended, "idle 2024-10-27 02:00:0")) << Said();
    EXPECT_TRUE(StartsWith(OneTake(), "24_1027_0200_0")) << OneTake();
    EXPECT_EQ(Count("recording "), 1) << Said();
}

// Set back, the clock passes nothing over: armed after the window, it
// records when the window's seconds come again; set back while recording,
// the take does not start again and ends once.
TEST_F(ClockJump, ClockSetBackStartsAndEndsOnce)
{
    Start("UTC0", { "10", "0", "0", "10", "0", "4" }, [] { return May(10, 0, 30); });
    Listen(2);
    Jump(May(9, 59, 57));
    ASSERT_TRUE(WaitFor("recording ")) << Said();
    Jump(May(9, 59, 58));
    ASSERT_TRUE(WaitFor("idle ")) << Said();
    EXPECT_EQ(Count("recording "), 1) << Said();
    EXPECT_EQ(Count(kPassedOver), 0) << Said();
    EXPECT_TRUE(StartsWith(OneTake(), "24_0501_1000_0")) << OneTake();
}

// What a take of the frame-counter signal (16-bit mono, 8000 Hz) holds:
// each frame either the counter of its own place in the take, or silence.
struct CounterTake {
    std::int64_t frames = 0;
    std::int64_t misplaced = 0;     // neither its counter nor silence
    std::int64_t silenceStart = -1; // the longest run of silence
    std::int64_t silence = 0;
};

CounterTake ReadCounterTake(const std::filesystem::path& path)
{
    CounterTake take;
    const auto wav = test::ReadWav(path.string());
    if (!wav || wav->format.channels != 1)
        return take;
    take.frames = wav->frames;
    std::int64_t runStart = 0;
    for (std::int64_t i = 0; i <= take.frames; ++i) {
        const int sample = i < take.frames ? wav->samples[static_cast<std::size_t>(i)] & 0xFFFF : -1;
        const bool counter = sample == (i & 0xFFFF);
        // The counter is 0 once in every 65536 frames: silence only in a run.
        const bool silent = sample == 0 && !(counter && (i + 1 >= take.frames || wav->samples[static_cast<std::size_t>(i + 1)] != 0));
        if (!silent) {
            if (i - runStart > take.silence) {
                take.silence = i - runStart;
                take.silenceStart = runStart;
            }
            runStart = i + 1;
            take.misplaced += i < take.frames && !counter;
        }
    }
    return take;
}

constexpr int kRate = 8000;

// Asleep for 10 s in a 20 s take: the take lasts its 20 s, 10 s of them
// silence where the sleep was, and the audio after it is where its time puts
// it (the counter of its place).
TEST_F(ClockJump, TakeAcrossASleepKeepsItsScheduleWithSilenceForTheSleep)
{
    Start("UTC0", { "10", "0", "0", "10", "0", "20" }, [] { return May(9, 59, 58); }, true);
    ASSERT_TRUE(WaitFor("recording 2024-05-01 10:00:0")) << Said();
    Listen(2);
    Sleep(10);
    ASSERT_TRUE(WaitFor("idle ")) << Said();
    const auto saved = WavFilesIn(takes_);
    ASSERT_EQ(saved.size(), 1u) << Said();
    EXPECT_TRUE(StartsWith(saved[0].filename().string(), "24_0501_1000_2")) << saved[0];
    const CounterTake take = ReadCounterTake(saved[0]);
    // From within the start second to within the end second.
    EXPECT_GT(take.frames, 19 * kRate);
    EXPECT_LT(take.frames, 21 * kRate);
    EXPECT_EQ(take.misplaced, 0);
    EXPECT_NEAR(take.silence, 10 * kRate, 1);
    // After the audio before the sleep, before the audio after it.
    EXPECT_GT(take.silenceStart, kRate);
    EXPECT_LT(take.silenceStart + take.silence, take.frames - 4 * kRate);
    // Said as a sleep, not as a sound server gone.
    EXPECT_EQ(Count("nivora: the computer slept for 10.0 s while the take ran"), 1) << Said();
    EXPECT_EQ(Count("nivora: the input gave no audio"), 0) << Said();
}

// Asleep through the end second, for a minute: the take is saved at the
// first tick after the resume, and ends at its end second, the sleep up to
// it silence.
TEST_F(ClockJump, TakeWhoseEndWasSleptThroughEndsAtTheEndSecond)
{
    Start("UTC0", { "10", "0", "0", "10", "0", "10" }, [] { return May(9, 59, 58); }, true);
    ASSERT_TRUE(WaitFor("recording 2024-05-01 10:00:0")) << Said();
    Listen(2);
    Sleep(60);
    const auto ended = WaitFor("idle ");
    ASSERT_TRUE(ended) << Said();
    EXPECT_TRUE(StartsWith(*ended, "idle 2024-05-01 10:01:0")) << Said();
    const auto saved = WavFilesIn(takes_);
    ASSERT_EQ(saved.size(), 1u) << Said();
    EXPECT_TRUE(StartsWith(saved[0].filename().string(), "24_0501_1001_0")) << saved[0];
    const CounterTake take = ReadCounterTake(saved[0]);
    EXPECT_GT(take.frames, 9 * kRate);
    EXPECT_LE(take.frames, 10 * kRate + kRate / 10);
    EXPECT_EQ(take.misplaced, 0);
    // The silence runs from the sleep to the end.
    EXPECT_GT(take.silenceStart, kRate);
    EXPECT_EQ(take.silenceStart + take.silence, take.frames);
}

} // namespace
} // namespace nivora::faults
