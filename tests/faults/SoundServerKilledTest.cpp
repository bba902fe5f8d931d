// The sound server killed in the middle of a take. The test starts a sound
// server of its own (a PulseAudio null sink, scripts/pulse-server.sh in a
// private folder), so no other test loses its server, and kills that one.
// What was recorded before must be saved, with a header that matches it.
#include "tests/faults/FaultSupport.h"
#include "tests/support/WavCheck.h"
#include "tests/support/PrivateSoundServer.h"

#include <cstdio>
#include <thread>

namespace nivora::faults {
namespace {

constexpr std::uint64_t kBytesPerFrame = 4; // 16-bit stereo at 48 kHz

// The value after `word ` in a line the helper said, or nothing.
std::optional<std::string> Field(HelperProcess& helper, const std::string& word)
{
    const auto line = helper.ReadLine(std::chrono::seconds(20));
    if (!line || line->rfind(word + " ", 0) != 0)
        return std::nullopt;
    return line->substr(word.size() + 1);
}

TEST(SoundServerKilledTest, TakeSoFarIsSavedWithACorrectHeader)
{
    const char* fault = "sound server killed mid-take (PulseAudio null sink)";
    ScratchFolder scratch;
    nivora::test::PrivateSoundServer server(scratch.Path());
    std::string why;
    if (!server.Start(why)) {
        RecordSkipped(fault, why);
        GTEST_SKIP() << why;
    }
    auto env = server.Env();
    env["XDG_CONFIG_HOME"] = (scratch.Path() / "config").string();
    env["XDG_CACHE_HOME"] = (scratch.Path() / "cache").string();
    const std::filesystem::path saved = scratch.Path() / "25_1211_1830_00.wav";
    HelperProcess program;
    ASSERT_TRUE(program.Start({"record-default-input", saved.string()}, env, why)) << why;
    const auto take = Field(program, "take");
    ASSERT_TRUE(take) << "the program could not record from the sound server";

    const WavSizes before = ReadWavSizes(*take);
    const std::uint64_t capturedBeforeKill = (before.fileBytes - before.dataOffset) / kBytesPerFrame;
    EXPECT_GT(capturedBeforeKill, 0u) << "nothing had reached the take when the server was killed";
    ASSERT_TRUE(server.Kill()) << "the sound server has no process to kill";
    program.Write("go\n");
    const auto ended = Field(program, "ended");
    const auto saveCode = Field(program, "saved");
    const auto stopMs = Field(program, "stop-ms");
    const bool answered = ended && saveCode && stopMs;

    const WavSizes sizes = ReadWavSizes(saved);
    const auto wav = test::ReadWav(saved.string());
    const bool headerRight = sizes.riff && sizes.dataOffset + sizes.dataBytes == sizes.fileBytes
        && sizes.riffBytes == sizes.fileBytes - 8 && sizes.blockAlign == 4 && sizes.rate == 48000;
    const std::uint64_t frames = wav ? static_cast<std::uint64_t>(wav->frames) : 0;
    const std::uint64_t lost = capturedBeforeKill > frames ? capturedBeforeKill - frames : 0;
    const bool passed = capturedBeforeKill > 0 && answered && *saveCode == "0" && headerRight && wav && lost == 0;
    RecordFault(fault,
                !answered ? "the program hung after the server died"
                          : std::string("capture ") + (*ended == "1" ? "ended by itself" : "did NOT end by itself")
                              + ", stop took " + *stopMs + " ms, save " + (*saveCode == "0" ? "succeeded" : "FAILED")
                              + "; " + std::to_string(frames) + " frames saved, header "
                              + (headerRight ? "matches the file" : "WRONG"),
                FramesAndBytes(lost, kBytesPerFrame) + " of " + std::to_string(capturedBeforeKill)
                    + " on disk at the kill",
                passed);
    ASSERT_TRUE(answered) << "the program hung after its sound server died";
    EXPECT_EQ(*ended, "1") << "the capture did not notice that the server had gone";
    ASSERT_EQ(*saveCode, "0");
    EXPECT_TRUE(headerRight) << "data " << sizes.dataBytes << " at " << sizes.dataOffset << ", file "
                             << sizes.fileBytes << ", RIFF " << sizes.riffBytes;
    ASSERT_TRUE(wav) << "libsndfile cannot open the saved take";
    EXPECT_GE(frames, capturedBeforeKill) << "frames on disk before the kill are missing from the save";
}

} // namespace
} // namespace nivora::faults
