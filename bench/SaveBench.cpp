// Saves a 1 GiB take with the device (libsndfile writes the WAV file) and
// copies the same take file with `cp` (then `sync --data` on the copy, since a save
// is on the disk when it returns) into the same folder, alternately, and
// prints the median times and their ratio. Each saved file must read back as a
// classic WAV with every frame of the take.
//
//   build/bench/bench_save [folder]     (a temporary folder by default)
//
// The take is made in-process from the signal input, as fast as the disk
// takes it; the folder must have room for about 3 GiB.
#include "bench/BenchSupport.h"
#include "platform/audio/InputChoice.h"
#include "platform/mci/Mci.h"
#include "platform/mci/MciTesting.h"

#include <algorithm>
#include <filesystem>
#include <thread>

namespace {

using namespace nivora::bench;
namespace fs = std::filesystem;

MCIERROR Send(const std::string& command)
{
    return mciSendStringA(command.c_str(), nullptr, 0, nullptr);
}

void SyncDisks()
{
    Wait(Spawn({"sync"}));
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path dir = argc > 1 ? fs::path(argv[1]) / ("nivora-bench-save-" + std::to_string(getpid()))
                                  : fs::temp_directory_path() / ("nivora-bench-save-" + std::to_string(getpid()));
    fs::create_directories(dir / "cache");
    fs::create_directories(dir / "out");
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);

    constexpr std::uint64_t kTakeBytes = std::uint64_t{1} << 30;
    nivora::audio::SignalShape shape;
    shape.waveform = nivora::audio::SignalShape::Waveform::FrameCounter;
    shape.pace = nivora::audio::SignalShape::Pace::Fast;
    shape.blockFrames = 16384;
    shape.endAfterFrames = kTakeBytes / 4;
    nivora::audio::UseSignalInput(shape);
    if (Send("open new type waveaudio alias WaveFile") || Send("set WaveFile bitspersample 16 channels 2 samplespersec 48000")
        || Send("record WaveFile")) {
        std::fprintf(stderr, "bench_save: the device cannot record\n");
        return 1;
    }
    while (!nivora::mci::MciCaptureEnded("WaveFile"))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Send("stop WaveFile");
    fs::path take;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "cache")) {
        if (entry.is_regular_file())
            take = entry.path();
    }
    if (take.empty()) {
        std::fprintf(stderr, "bench_save: no take file under %s\n", (dir / "cache").c_str());
        return 1;
    }

    std::vector<double> saves, copies;
    for (int round = 0; round < 3; ++round) {
        const std::string saved = (dir / "out" / ("save-" + std::to_string(round) + ".wav")).string();
        const std::string copied = (dir / "out" / ("cp-" + std::to_string(round) + ".wav")).string();
        SyncDisks();
        auto start = Clock::now();
        if (Send("save WaveFile " + saved) != 0) {
            std::fprintf(stderr, "bench_save: the save failed\n");
            return 1;
        }
        saves.push_back(Seconds(Clock::now() - start));
        const auto wav = ProbeWav(saved);
        if (!wav || (wav->format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV
            || wav->frames != static_cast<std::int64_t>(kTakeBytes / 4)) {
            std::fprintf(stderr, "bench_save: the saved file is not the whole take as a classic WAV\n");
            return 1;
        }
        SyncDisks();
        start = Clock::now();
        Wait(Spawn({"cp", take.string(), copied}));
        Wait(Spawn({"sync", "--data", copied})); // the save, too, is on the disk when it returns
        copies.push_back(Seconds(Clock::now() - start));
        std::printf("  round %d: save %.3f s, cp %.3f s\n", round + 1, saves.back(), copies.back());
        std::fflush(stdout);
        SyncDisks();
        fs::remove(saved);
        fs::remove(copied);
    }
    // The take's size, read before closing the device removes the take.
    const double takeGiB = double(fs::file_size(take)) / double(std::uint64_t{1} << 30);
    Send("close WaveFile");
    const double save = Median(saves), copy = Median(copies);
    std::printf("Saving a %.2f GiB take (median of 3, same folder, each after sync)\n", takeGiB);
    std::printf("  nivora save: %.3f s\n  cp + sync:   %.3f s\n", save, copy);
    std::printf("Save time ratio (save / cp + sync): %.2f   (goal: at most 1.0)\n", copy > 0 ? save / copy : 0.0);
    fs::remove_all(dir);
    return 0;
}
