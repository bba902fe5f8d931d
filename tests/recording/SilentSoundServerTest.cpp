// A reservation made while the sound server takes connections and never
// answers them, as a server still starting (or stuck after a restart) does.
// From "予約" through the start second and a minute into the take, the
// dialog's thread serves its events; the take starts at its second, holds
// silence while no server answers, and has the tone once a real server takes
// the address. Runs on the kind of server the run chose (PulseAudio, or
// PipeWire with pipewire-pulse).
#include "tests/support/MainDialogFixture.h"

#include "recording/SaveCommand.h"
#include "tests/support/PacatPlayer.h"
#include "tests/support/ToneJudge.h"
#include "tests/support/PrivateSoundServer.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/ServedAudio.h"
#include "tests/support/ServedGaps.h"
#include "tests/support/SilentSoundServer.h"
#include "tests/support/StopReport.h"
#include "tests/support/WavCheck.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

namespace nivora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SilentSoundServerReservation : public MainDialogTest {};

TEST_F(SilentSoundServerReservation, TheDialogNeverWaitsAndTheTakeKeepsItsSecond)
{
    if (system("command -v pacat >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pacat is not installed (Debian package pulseaudio-utils)";
    ScopedTempFolder folder("nivora-silent");
    ASSERT_FALSE(folder.Path().empty());
    // A server of the test's own only to learn the address a real one of
    // this kind listens at; it is gone before the reservation.
    PrivateSoundServer server(folder.Path() / "pulse");
    if (std::string why; !server.Start(why))
        GTEST_SKIP() << why;
    ASSERT_TRUE(server.Kill()) << "the sound server has no process to kill";
    const std::string address = server.Address();
    std::optional<SilentSoundServer> silent(std::in_place, address.substr(std::string("unix:").size()));
    ASSERT_TRUE(silent->Listening()) << "cannot listen at " << address;
    ScopedEnv pulse("PULSE_SERVER", address);
    audio::UseDefaultInput();
    // What the server hands the take, to judge the take by.
    ServedAudio served;

    // When the take's commands pass on their way to the device.
    std::optional<Clock::time_point> recordSent, stopSent;
    answer = [&](const std::string& command) -> std::optional<MCIERROR> {
        if (command == "record WaveFile")
            recordSent = Clock::now();
        else if (command.rfind("stop ", 0) == 0)
            stopSent = Clock::now();
        return std::nullopt;
    };
    // Watchers: the dialog's own thread, and a thread beside it as the
    // measure of how busy the machine is.
    ServedWatch watch;
    const auto runFor = [](Clock::duration length) {
        const auto until = Clock::now() + length;
        RunEventsUntil([&] { return Clock::now() >= until; });
    };
    // The test's own slow steps run beside the dialog's thread, which goes
    // on serving its events meanwhile, until the step's thread has ended:
    // a join once the step is done would still wait for the thread's exit,
    // for as long as a busy machine keeps that thread from a processor.
    const auto beside = [](const std::function<void()>& step) {
        pthread_t worker;
        ASSERT_EQ(pthread_create(
                      &worker, nullptr,
                      [](void* s) -> void* {
                          (*static_cast<const std::function<void()>*>(s))();
                          return nullptr;
                      },
                      const_cast<std::function<void()>*>(&step)),
                  0);
        RunEventsUntil([&] { return pthread_tryjoin_np(worker, nullptr) == 0; });
    };
    const std::string tone = (folder.Path() / "tone.raw").string();
    WriteTone(tone, 60);

    FillTimes({"10", "0", "2", "10", "1", "2"});
    FillFormat(folder.Path().c_str(), "48000", "16", "モノラル");
    SetClock(LocalTime(10, 0, 0));
    const auto reserving = Clock::now();
    Reserve();
    ASSERT_TRUE(Ticking()) << "the reservation was refused: " << ::testing::PrintToString(BoxTexts());
    runFor(1s);
    const auto startSecond = Clock::now();
    TickAt(LocalTime(10, 0, 2));
    ASSERT_EQ(g_recording, 1);
    ASSERT_TRUE(recordSent) << "no record was sent";
    EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());

    // The silent server holds the address for 20 s of the take, long
    // enough for the take to ask it again more than once; then a real
    // server takes the address and plays the tone.
    runFor(startSecond + 20s - Clock::now());
    // The silent server's listening ends beside too (its thread is joined),
    // and the player is started there: its process is spawned with the
    // spawning thread suspended until the child runs, which a busy machine
    // delays.
    std::string whyNot;
    bool restarted = false;
    Clock::time_point answering;
    std::optional<PacatPlayer> player;
    beside([&] {
        silent->StopListening();
        restarted = server.Start(whyNot);
        answering = Clock::now();
        if (restarted)
            player.emplace(tone, 2, tone + ".log");
    });
    ASSERT_GT(silent->Taken(), 2u) << "the take did not ask the silent server again";
    ASSERT_TRUE(restarted) << "the sound server does not start again: " << whyNot;
    ASSERT_TRUE(player->Started());
    runFor(startSecond + 60s - Clock::now());
    EXPECT_FALSE(mci::MciCaptureEnded("WaveFile")) << "the take ended while no server answered";
    // The end second: stop, save, close.
    const std::string said = SaidOnStderr(folder.Path() / "stderr.txt", [&] { TickAt(LocalTime(10, 1, 2)); });
    watch.Stop();
    ASSERT_TRUE(stopSent) << "no stop was sent";

    ExpectServedEvery100ms(watch, reserving, *stopSent,
                           "; the server answered " +
                               std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(answering - reserving).count()) +
                               " ms into it");

    const auto wav = ReadWav((folder.Path() / TakeFileName(CTime(LocalTime(10, 1, 2))).str()).string());
    ASSERT_TRUE(wav) << "no readable take was saved";
    ASSERT_EQ(wav->format, (audio::AudioFormat{16, 1, 48000}));
    const auto frameAt = [&](Clock::time_point t) {
        return std::clamp<std::int64_t>(
            static_cast<std::int64_t>(std::chrono::duration<double>(t - *recordSent).count() * 48000), 0,
            wav->frames);
    };
    // The take runs from its record to its stop, and the record came with
    // the start second, not after a wait for the server.
    EXPECT_NEAR(double(wav->frames) / 48000, std::chrono::duration<double>(*stopSent - *recordSent).count(), 0.1)
        << "the take's timeline does not hold";
    EXPECT_LT(*recordSent - startSecond, 1s) << "the record waited for the server";
    EXPECT_LT(ToneShare(*wav, 0, frameAt(answering)), 0.05) << "sound where no server answered";
    // A connection the silent server took is asked again within 5 s, and
    // the server that answers is heard within 2 s more.
    const std::int64_t heard = frameAt(answering + 7s);
    EXPECT_GT(wav->frames - heard, 48000 * 20) << "the take ends too soon after the server answered";
    // The stop tells of the time no server gave audio: all of it up to the
    // answering at least. Any more it told of (the answering server's graph
    // standing still) is kept as silence at the take's end.
    const double unheard = SecondsWithoutAudio(said);
    const double gone = std::chrono::duration<double>(answering - *recordSent).count();
    EXPECT_GE(unheard, gone - 0.1) << "the stop does not tell of the time no server answered: " << said;
    ExpectTheToneTheServerCarried(*wav, 0, heard,
                                  BeforeToldSilence(*wav, 0, wav->frames, std::max(0.0, ToldAtMost(unheard) - gone)),
                                  served.Contents(), "the tone the answering server played");
}

} // namespace
} // namespace nivora::test
