// Memory stays flat however long a take runs, and a take past 4 GiB is saved
// as a readable RF64 file. Records a 1-minute and a 7-hour take of 48000 Hz
// 16-bit stereo from the signal input as fast as the disk takes them, each in
// a process of its own, saves both, and prints each process's peak memory and
// the saved files' container and length. A save is "ok" when libsndfile reads
// it back with every frame, in the container its size calls for: classic WAV
// up to 4 GiB, RF64 beyond (7 hours are 4.8 GB; 6 hours, 4.1 GB, would still
// fit a classic WAV).
//
//   build/bench/bench_long_take [folder] [hours]   (7 hours by default)
//
// The folder needs room for about 10 GB (the take and its saved copy).
#include "bench/BenchSupport.h"
#include "platform/audio/InputChoice.h"
#include "platform/mci/Mci.h"
#include "platform/mci/MciTesting.h"
#include "platform/mci/TakeSaver.h"

#include <cstring>
#include <filesystem>
#include <thread>

namespace {

using namespace nivora::bench;
namespace fs = std::filesystem;

constexpr std::uint64_t kRate = 48000;

MCIERROR Send(const std::string& command)
{
    return mciSendStringA(command.c_str(), nullptr, 0, nullptr);
}

// Child mode: records `seconds` of the frame counter and saves it at `path`.
int TakeChild(double seconds, const std::string& path)
{
    nivora::audio::SignalShape shape;
    shape.waveform = nivora::audio::SignalShape::Waveform::FrameCounter;
    shape.pace = nivora::audio::SignalShape::Pace::Fast;
    shape.blockFrames = 16384;
    shape.endAfterFrames = static_cast<std::uint64_t>(seconds * kRate);
    nivora::audio::UseSignalInput(shape);
    if (Send("open new type waveaudio alias WaveFile") || Send("set WaveFile bitspersample 16 channels 2 samplespersec 48000")
        || Send("record WaveFile"))
        return 1;
    while (!nivora::mci::MciCaptureEnded("WaveFile"))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Send("stop WaveFile");
    const MCIERROR saved = Send("save WaveFile " + path);
    Send("close WaveFile");
    return saved ? 1 : 0;
}

struct Run {
    ChildUse use;
    double seconds = 0;
    std::optional<WavInfo> wav;
};

Run RunTake(const fs::path& dir, const std::string& name, double seconds)
{
    const std::string path = (dir / name).string();
    Run run;
    const auto start = Clock::now();
    run.use = Wait(Spawn({Self(), "--take", std::to_string(seconds), path}));
    run.seconds = Seconds(Clock::now() - start);
    run.wav = ProbeWav(path);
    fs::remove(path);
    return run;
}

const char* Container(const std::optional<WavInfo>& wav)
{
    if (!wav)
        return "unreadable";
    switch (wav->format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV: return "WAV";
    case SF_FORMAT_RF64: return "RF64";
    default: return "other";
    }
}

void Print(const char* name, const Run& run, double seconds)
{
    const auto expected = static_cast<std::int64_t>(seconds * kRate);
    const int container = nivora::mci::ContainerFor(static_cast<std::uint64_t>(expected) * 4) == nivora::mci::WavContainer::Rf64
        ? SF_FORMAT_RF64
        : SF_FORMAT_WAV;
    const bool ok = run.use.status == 0 && run.wav && run.wav->frames == expected
        && (run.wav->format & SF_FORMAT_TYPEMASK) == container;
    std::printf("%-10s %10ld %10.1f %8s %14lld %s\n", name, run.use.peakRssKb, run.seconds, Container(run.wav),
                static_cast<long long>(run.wav ? run.wav->frames : -1), ok ? "ok" : "WRONG");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--take") == 0) {
        setenv("XDG_CACHE_HOME", (fs::path(argv[3]).parent_path() / "cache").c_str(), 1);
        return TakeChild(std::atof(argv[2]), argv[3]);
    }
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const double hours = argc > 2 ? std::atof(argv[2]) : 7.0;
    const fs::path dir = base / ("nivora-bench-long-" + std::to_string(getpid()));
    fs::create_directories(dir / "cache");

    const Run minute = RunTake(dir, "minute.wav", 60);
    const Run longTake = RunTake(dir, "long.wav", hours * 3600);
    std::printf("Takes of 48000 Hz 16-bit stereo from the signal input, faster than real time\n");
    std::printf("%-10s %10s %10s %8s %14s\n", "take", "peak KiB", "seconds", "saved as", "frames");
    Print("1 minute", minute, 60);
    Print((std::to_string(static_cast<int>(hours)) + " hours").c_str(), longTake, hours * 3600);
    std::printf("Peak memory growth, long take over 1-minute take: %ld KiB   (goal: within 1 MB)\n",
                longTake.use.peakRssKb - minute.use.peakRssKb);
    fs::remove_all(dir);
    return 0;
}
