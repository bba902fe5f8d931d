// The program killed outright (SIGKILL) in the middle of a take: no handler
// runs, so the temporary take on disk is all that is left of it. It must be a
// playable WAV whose header covers its data to within a second.
#include "tests/faults/FaultSupport.h"
#include "tests/support/WavCheck.h"

#include <csignal>
#include <thread>

namespace nivora::faults {
namespace {

// Frames per second of the recording helper, also used below as the one-second limit on header
// lag.
constexpr std::uint64_t kRate = 8000;
constexpr std::uint64_t kBytesPerFrame = 2;

TEST(KilledProgramTest, LeavesAPlayableTakeWhoseHeaderCoversItsData)
{
    const char* fault = "program killed with SIGKILL mid-take";
    ScratchFolder scratch;
    // Separate config and cache folders under scratch keep the program from touching the user's
    // own settings and takes.
    const auto config = scratch.Path() / "config", cache = scratch.Path() / "cache";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(cache);
    HelperProcess program;
    std::string why;
    ASSERT_TRUE(program.Start({"record-until-killed"},
                              {{"XDG_CONFIG_HOME", config.string()}, {"XDG_CACHE_HOME", cache.string()}}, why))
        << why;
    const auto said = program.ReadLine(std::chrono::seconds(30));
    ASSERT_TRUE(said && said->rfind("take ", 0) == 0) << "the program never reported its take";
    // The take's path follows the five-character "take " prefix.
    const std::filesystem::path take = said->substr(5);
    // Between two header updates, so the header is behind its data.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    program.Kill(SIGKILL);
    ASSERT_TRUE(program.Wait(std::chrono::seconds(10)));

    ASSERT_TRUE(std::filesystem::exists(take)) << take << " went with the program";
    const WavSizes sizes = ReadWavSizes(take);
    // What the header claims, in frames.
    const std::uint64_t announced = sizes.dataBytes / kBytesPerFrame;
    // What the file really holds past the data offset: a 24080-byte file with data at 80 holds
    // (24080 - 80) / 2 = 12000 frames.
    const std::uint64_t onDisk = (sizes.fileBytes - sizes.dataOffset) / kBytesPerFrame;
    const auto wav = test::ReadWav(take.string());
    const bool playable = sizes.riff && wav && wav->format == audio::AudioFormat{16, 1, 8000};
    const std::int64_t broken = wav ? test::FirstCounterBreak(*wav, 0) : 0;
    // How far the data runs past the header, clamped at zero when the header claims more than is
    // there.
    const std::uint64_t behind = onDisk > announced ? onDisk - announced : 0;
    // wav->frames is read only after playable, which requires wav, has already held, through
    // short-circuit evaluation.
    const bool passed = playable && broken < 0 && announced <= onDisk && behind <= kRate
        && static_cast<std::uint64_t>(wav->frames) == announced;
    RecordFault(fault,
                std::string(playable ? "left a playable WAV" : "left NO playable WAV") + ": header "
                    + std::to_string(announced) + " frames, data on disk " + std::to_string(onDisk)
                    + " frames, counter " + (broken < 0 ? "unbroken" : "broken"),
                FramesAndBytes(behind, kBytesPerFrame) + " past the header (still on disk), limit 1 s",
                passed);
    ASSERT_TRUE(sizes.riff) << "no RIFF/WAVE header with fmt and data chunks";
    ASSERT_TRUE(wav) << "libsndfile cannot open the take";
    EXPECT_EQ(wav->format, (audio::AudioFormat{16, 1, 8000}));
    // libsndfile reports the header's count, not the bytes present, so the frames it reads equal
    // what was announced.
    EXPECT_EQ(static_cast<std::uint64_t>(wav->frames), announced);
    // The helper ran at least a second, so a header still below kRate frames would show it was
    // never updated.
    EXPECT_GE(announced, kRate) << "the header covers less than a second";
    EXPECT_LE(announced, onDisk) << "the header announces data that is not there";
    EXPECT_LE(behind, kRate) << "the header lags its data by more than a second";
    EXPECT_EQ(broken, -1) << "the frame counter breaks inside the take";
}

} // namespace
} // namespace nivora::faults
