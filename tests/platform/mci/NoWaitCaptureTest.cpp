// Takes whose sound server does not answer: one gone before the stop, one
// that took the connection and never answered from the open on. Either way
// the take spans its record to its stop, with silence for the time no server
// gave audio, and the stop says so.
#include "tests/platform/mci/MciFixture.h"
#include "tests/support/PacatPlayer.h"
#include "tests/support/PrivateSoundServer.h"
#include "tests/support/ScopedProcessState.h"
#include "tests/support/ServedAudio.h"
#include "tests/support/SilentSoundServer.h"
#include "tests/support/StopReport.h"
#include "tests/support/WavCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

namespace nivora::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class NoAnswerCapture : public MciTest {
protected:
    void SetUp() override
    {
        MciTest::SetUp();
        audio::UseDefaultInput();
    }

    // Records from `recording` for `length` with whatever server this
    // process reaches meanwhile, then stops and saves; the saved take,
    // with what the stop said.
    std::optional<WavContents> TakeUntil(Clock::time_point recording, Clock::duration length, std::string& said,
                                        double& seconds)
    {
        std::this_thread::sleep_until(recording + length);
        const auto stopping = Clock::now();
        said = StopSaying(Folder() / "stop.txt");
        seconds = std::chrono::duration<double>(stopping - recording).count();
        const std::string path = (Folder() / "take.wav").string();
        EXPECT_EQ(Send("save WaveFile " + path), 0u);
        EXPECT_EQ(Send("close WaveFile"), 0u);
        return ReadWav(path);
    }
};

// Takes from a sound server of the test's own, with silence played into its
// sink: that keeps the sink running, so its monitor gives the take audio
// for as long as the server serves.
class ServedCapture : public NoAnswerCapture {
protected:
    // Starts the server and the take, and sets when it was recorded;
    // skips where this machine cannot.
    void Record(Clock::time_point& recording)
    {
        server_.emplace(Folder() / "pulse");
        if (std::string why; !server_->Start(why))
            GTEST_SKIP() << why;
        address_.emplace("PULSE_SERVER", server_->Address());
        feeder_.emplace("/dev/zero", 1);
        if (!feeder_->Started())
            GTEST_SKIP() << "pacat is not installed (Debian package pulseaudio-utils)";
        ASSERT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
        ASSERT_EQ(Send("set WaveFile bitspersample 16 channels 1 samplespersec 48000"), 0u);
        recording = Clock::now();
        ASSERT_EQ(Send("record WaveFile"), 0u);
    }

    // The server ends with the test, before the folder that holds it goes:
    // stopped after that, it would find no record of its processes.
    void TearDown() override
    {
        feeder_.reset();
        address_.reset();
        server_.reset();
        NoAnswerCapture::TearDown();
    }

    // They end in the reverse order: the player, then the server.
    std::optional<PrivateSoundServer> server_;
    std::optional<ScopedEnv> address_;
    std::optional<PacatPlayer> feeder_;
};

// The server goes away two seconds into the take and is still gone at the
// stop: the take does not end where its sound ended.
TEST_F(ServedCapture, ATakeStoppedWhileItsServerIsGoneSpansRecordToStop)
{
    Clock::time_point recording;
    Record(recording);
    if (IsSkipped() || HasFatalFailure())
        return;
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(server_->Kill()) << "the sound server has no process to kill";
    const auto killed = Clock::now();

    std::string said;
    double seconds = 0;
    const auto wav = TakeUntil(recording, 5s, said, seconds);
    ASSERT_TRUE(wav) << "no readable take was saved";
    EXPECT_NEAR(double(wav->frames) / 48000, seconds, 0.1) << "the take does not span its record to its stop";
    // At least from the kill to the stop had no audio, and the stop says so.
    EXPECT_GE(SecondsWithoutAudio(said), std::chrono::duration<double>(recording + 5s - killed).count() - 0.1)
        << said;
}

// A server that took the connection at the open and never answered: the
// take starts all the same and holds silence for its whole time.
TEST_F(NoAnswerCapture, ATakeWhoseServerNeverAnswersIsSilenceOfItsLength)
{
    const std::string socketPath = (Folder() / "native").string();
    SilentSoundServer silent(socketPath);
    ASSERT_TRUE(silent.Listening()) << "cannot listen at " << socketPath;
    ScopedEnv address("PULSE_SERVER", "unix:" + socketPath);
    ASSERT_EQ(Send("open new type waveaudio alias WaveFile"), 0u);
    ASSERT_EQ(Send("set WaveFile bitspersample 16 channels 1 samplespersec 48000"), 0u);
    const auto recording = Clock::now();
    ASSERT_EQ(Send("record WaveFile"), 0u);
    EXPECT_FALSE(mci::MciCaptureEnded("WaveFile"));

    std::string said;
    double seconds = 0;
    // Past the time the take gives a silent connection before asking again.
    const auto wav = TakeUntil(recording, 7s, said, seconds);
    EXPECT_GT(silent.Taken(), 1u) << "the take never asked the server again";
    ASSERT_TRUE(wav) << "no readable take was saved";
    EXPECT_NEAR(double(wav->frames) / 48000, seconds, 0.1) << "the take does not span its record to its stop";
    EXPECT_EQ(Level(*wav, 0, 0, wav->frames), 0.0) << "sound where no server gave any";
    // All of the take is said to be without audio, to the tenth of a second
    // the line gives (the test's own clock also counts the record command).
    EXPECT_NEAR(SecondsWithoutAudio(said), double(wav->frames) / 48000, 0.05 + 0.001) << said;
}

// The server stops where it is for a second mid-take, as on a machine too
// busy to run it, and goes on. PulseAudio catches up: the take gets that
// second late. PipeWire's graph skips the time it stood still and gives it
// to no recorder: the take keeps it as silence at its end, and says so.
// Either way the take spans its record to its stop.
TEST_F(ServedCapture, ATakeWhoseServerStoodStillGoesOn)
{
    ServedAudio served;
    Clock::time_point recording;
    Record(recording);
    if (IsSkipped() || HasFatalFailure())
        return;
    std::this_thread::sleep_until(recording + 3s);
    ASSERT_TRUE(server_->Freeze()) << "the sound server has no process to stop";
    const auto frozen = Clock::now();
    std::this_thread::sleep_for(1s);
    server_->Thaw();
    const double stood = std::chrono::duration<double>(Clock::now() - frozen).count();

    std::string said;
    double seconds = 0;
    const auto wav = TakeUntil(recording, 8s, said, seconds);
    EXPECT_FALSE(said.find("fell behind") != std::string::npos) << said;
    ASSERT_TRUE(wav) << "no readable take was saved";
    const double length = double(wav->frames) / 48000;
    const double absent = SecondsWithoutAudio(said);
    // How early the server handed its audio at the start and at the end: a
    // take whose length is off by as much as these differ followed the
    // server's pace, not the clock.
    const auto [atStart, atEnd] = served.LeastLateness(recording + 6s, recording + 8s);
    std::printf("note: %s stood still for %.3f s; the take is %.3f s for its %.3f s, %.3f s of it said absent; "
                "the audio handed its least late by %.3f s in the first second, by %.3f s before the stop\n",
                PrivateSoundServer::Kind().c_str(), stood, length, seconds, absent, atStart, atEnd);
    EXPECT_NEAR(length, seconds, 0.1) << "the take does not span its record to its stop\n" << said;
    // What the server gave, from the freeze on, is in the take: no more than
    // the time it stood still is silence.
    EXPECT_LE(absent, stood + 0.1) << said;
}

// The server stands still when the take stops, and goes on only after the
// stop: the audio up to the stop never comes, and silence stands in for it,
// so the take still ends at its stop, and the stop does not wait for it.
TEST_F(ServedCapture, ATakeStoppedWhileItsServerStandsStillSpansRecordToStop)
{
    Clock::time_point recording;
    Record(recording);
    if (IsSkipped() || HasFatalFailure())
        return;
    std::this_thread::sleep_until(recording + 4s);
    ASSERT_TRUE(server_->Freeze()) << "the sound server has no process to stop";
    const auto frozen = Clock::now();

    std::string said;
    double seconds = 0;
    const auto wav = TakeUntil(recording, 5s, said, seconds);
    server_->Thaw();
    ASSERT_TRUE(wav) << "no readable take was saved";
    EXPECT_NEAR(double(wav->frames) / 48000, seconds, 0.1) << "the take does not span its record to its stop";
    // At least the time from the freeze to the stop had no audio, and the
    // stop says so.
    EXPECT_GE(SecondsWithoutAudio(said), std::chrono::duration<double>(recording + 5s - frozen).count() - 0.1)
        << said;
}

} // namespace
} // namespace nivora::test
