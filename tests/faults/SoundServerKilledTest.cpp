// The sound server killed in the middle of a take and started again, as an
// update or a crash and its restart do. The test starts a sound server of its
// own (scripts/pulse-server.sh in a private folder: a null sink on PulseAudio,
// or on PipeWire with WirePlumber and pipewire-pulse, whichever the run uses),
// so no other test loses its server, and kills that one (every process of it). The take must go on
// once the server is back, with silence for the break, and be saved whole
// with a header that matches it.
#include "tests/faults/FaultSupport.h"
#include "tests/support/WavCheck.h"
#include "tests/support/PrivateSoundServer.h"

#include <cstdio>
#include <filesystem>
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

// What the server's processes logged last, to say why it did not come back.
std::string ServerLogs(const nivora::test::PrivateSoundServer& server)
{
    const std::vector<std::string> processes = nivora::test::PrivateSoundServer::Kind() == "pipewire"
        ? std::vector<std::string>{"pipewire", "wireplumber", "pipewire-pulse"}
        : std::vector<std::string>{"pulseaudio"};
    std::string text;
    for (const std::string& process : processes)
        text += "--- " + process + ":\n" + server.LogTail(process, 30);
    return text;
}

TEST(SoundServerKilledTest, TheTakeGoesOnWhenTheServerComesBack)
{
    const std::string fault = std::string("sound server killed mid-take and restarted (")
        + (nivora::test::PrivateSoundServer::Kind() == "pipewire" ? "PipeWire" : "PulseAudio") + " null sink)";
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
    const auto killed = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(server.Start(why)) << "the sound server does not start again: " << why << "\n"
                                   << ServerLogs(server);
    program.Write("go\n"); // the helper waits 8 s for the capture to end, then stops
    const auto ended = Field(program, "ended");
    const auto saveCode = Field(program, "saved");
    const auto stopMs = Field(program, "stop-ms");
    const bool answered = ended && saveCode && stopMs;
    // The take runs on to the stop: at least the time from the kill to the
    // helper's stop, less what it had not yet written at the kill.
    const double sinceKill = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();

    const WavSizes sizes = ReadWavSizes(saved);
    const auto wav = test::ReadWav(saved.string());
    const bool headerRight = sizes.riff && sizes.dataOffset + sizes.dataBytes == sizes.fileBytes
        && sizes.riffBytes == sizes.fileBytes - 8 && sizes.blockAlign == 4 && sizes.rate == 48000;
    const std::uint64_t frames = wav ? static_cast<std::uint64_t>(wav->frames) : 0;
    const std::uint64_t lost = capturedBeforeKill > frames ? capturedBeforeKill - frames : 0;
    const auto expected = static_cast<std::uint64_t>((sinceKill - 1.0) * 48000) + capturedBeforeKill;
    const bool wentOn = frames >= expected;
    const bool passed = capturedBeforeKill > 0 && answered && *ended == "0" && *saveCode == "0" && headerRight && wav
        && lost == 0 && wentOn;
    RecordFault(fault,
                !answered ? "the program hung after the server died"
                          : std::string("server restarted after 1 s; capture ")
                              + (*ended == "1" ? "ENDED with the server" : "went on") + ", stop took " + *stopMs
                              + " ms, save " + (*saveCode == "0" ? "succeeded" : "FAILED") + "; "
                              + std::to_string(frames) + " frames saved ("
                              + (wentOn ? "the whole take" : "SHORT of the take") + "), header "
                              + (headerRight ? "matches the file" : "WRONG"),
                FramesAndBytes(lost, kBytesPerFrame) + " of " + std::to_string(capturedBeforeKill)
                    + " on disk at the kill",
                passed);
    ASSERT_TRUE(answered) << "the program hung after its sound server died";
    EXPECT_EQ(*ended, "0") << "the take ended with its server";
    ASSERT_EQ(*saveCode, "0");
    EXPECT_TRUE(headerRight) << "data " << sizes.dataBytes << " at " << sizes.dataOffset << ", file "
                             << sizes.fileBytes << ", RIFF " << sizes.riffBytes;
    ASSERT_TRUE(wav) << "libsndfile cannot open the saved take";
    EXPECT_GE(frames, capturedBeforeKill) << "frames on disk before the kill are missing from the save";
    EXPECT_GE(frames, expected) << "the take did not go on after the server came back";
}

} // namespace
} // namespace nivora::faults
