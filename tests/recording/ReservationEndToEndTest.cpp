// The main job end to end: the real program code, real Qt timers, the real
// clock and the real device on the signal input. Takes about five seconds.
#include "tests/support/MainDialogFixture.h"

#include "recording/SaveCommand.h"
#include "tests/support/WavCheck.h"


#include <chrono>
#include <filesystem>

namespace nivora::test {
namespace {

// Waits for the wall clock to be a little past the start of a second, so the
// ticks, 999 ms apart, fall well inside the seconds they are meant for.
void WaitForTheTopOfASecond()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto next = ceil<seconds>(now) + milliseconds(100);
    nivora::test::RunEventsUntil([next] { return system_clock::now() >= next; }, duration_cast<milliseconds>(next - now) + 500ms);
}

class EndToEndTest : public MainDialogTest {};

TEST_F(EndToEndTest, ArmedTakeIsRecordedFromTheStartToTheEndSecondAndSaved)
{
    nivora::audio::SignalShape signal;  // a 1 kHz sine at real-time pace
    nivora::audio::UseSignalInput(signal);
    UseRealDevice();
    const std::filesystem::path folder = std::filesystem::path(std::getenv("XDG_CACHE_HOME")) / "end-to-end";
    std::filesystem::create_directories(folder);

    WaitForTheTopOfASecond();
    const time_t start = time(nullptr) + 2;
    const time_t end = start + 2;
    const CTime s(start), e(end);
    FillTimes({ std::to_string(s.GetHour()).c_str(), std::to_string(s.GetMinute()).c_str(), std::to_string(s.GetSecond()).c_str(),
                std::to_string(e.GetHour()).c_str(), std::to_string(e.GetMinute()).c_str(), std::to_string(e.GetSecond()).c_str() });
    FillFormat(folder.c_str(), "22050", "16", "モノラル");
    Reserve();
    ASSERT_EQ(Title(), "予約中-Nivora");

    std::string titleWhileRecording;
    nivora::test::RunEventsUntil(
        [&] {
            if (g_recording == 1)
                titleWhileRecording = Title();
            return !dlg.IsTimerRunning(ID_CLOCK_TIMER);
        },
        std::chrono::seconds(15));

    EXPECT_EQ(titleWhileRecording, "録音中-Nivora");
    EXPECT_EQ(Title(), "待機中-Nivora");
    EXPECT_EQ(FormState(), 1);
    EXPECT_TRUE(user.Boxes().empty());
    EXPECT_EQ(nivora::mci::OpenMciDeviceCount(), 0u);
    const std::filesystem::path take = folder / TakeFileName(e).str();
    const auto wav = nivora::test::ReadWav(take.string());
    ASSERT_TRUE(wav.has_value()) << "no take at " << take << "; commands: " << ::testing::PrintToString(commands);
    EXPECT_EQ(wav->format, (nivora::audio::AudioFormat{ 16, 1, 22050 }));
    const double seconds = static_cast<double>(wav->frames) / 22050.0;
    EXPECT_NEAR(seconds, 2.0, 0.25);
    EXPECT_NEAR(nivora::test::ToneFrequency(*wav, 0, 0, wav->frames), 1000.0, 5.0);
    EXPECT_NEAR(nivora::test::Level(*wav, 0, 0, wav->frames), 0.5 / std::sqrt(2.0), 0.05);
}

} // namespace
} // namespace nivora::test
