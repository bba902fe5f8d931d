// Saves a 1 GiB take with the device and copies the same take file with `cp`
// (then `sync --data` on the copy, since a save is on the disk when it
// returns), alternately, three rounds each, into a folder on the cache's
// file system and into a tmpfs the benchmark mounts (root only; otherwise it
// says so). Prints the median times, their ratio, and the peak extra disk
// space each took on the target's file system (statvfs sampled every
// millisecond while it runs: free space before minus the least seen). Each
// saved file must read back as a classic WAV with every frame of the take.
//
//   build/bench/bench_save [folder]     (a temporary folder by default)
//
// Across file systems it also runs the save on a thread that serves a Qt
// event loop, as the dialog's does, and prints the longest time that thread
// went without serving an event (a 1 ms timer), side by side with the same
// save made by a call that blocks the thread until the copy is done.
//
// The take is made in-process from the signal input, as fast as the disk
// takes it; the folder must have room for about 3 GiB, and the machine
// memory for the 2.25 GiB tmpfs.
#include "bench/BenchSupport.h"
#include "platform/audio/InputChoice.h"
#include "platform/mci/Mci.h"
#include "platform/mci/MciTesting.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <thread>

namespace {

using namespace nivora::bench;
namespace fs = std::filesystem;

constexpr std::uint64_t kTakeBytes = std::uint64_t{1} << 30;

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

std::int64_t FreeBytes(const fs::path& folder)
{
    struct statvfs info{};
    if (statvfs(folder.c_str(), &info) != 0)
        return 0;
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

struct Run {
    double seconds = 0;
    double peakExtraMiB = 0;  // free space before, less the least seen while it ran
    double afterExtraMiB = 0; // free space before, less free space after
};

// Runs `work` while a thread samples the free space of `folder`'s file system.
Run Measure(const fs::path& folder, const std::function<bool()>& work, bool& ok)
{
    const std::int64_t before = FreeBytes(folder);
    std::atomic<bool> running{true};
    std::atomic<std::int64_t> least{before};
    std::thread sampler([&] {
        while (running.load()) {
            const std::int64_t now = FreeBytes(folder);
            if (now < least.load())
                least.store(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto start = Clock::now();
    ok = work();
    Run run;
    run.seconds = Seconds(Clock::now() - start);
    running.store(false);
    sampler.join();
    const std::int64_t after = FreeBytes(folder);
    least.store(std::min(least.load(), after));
    run.peakExtraMiB = std::max<double>(0, double(before - least.load()) / (1 << 20));
    run.afterExtraMiB = std::max<double>(0, double(before - after) / (1 << 20));
    return run;
}

struct Target {
    std::string name;
    fs::path folder;
};

// Three rounds of save against cp + sync into target; false when a save fails.
bool Compare(const Target& target, const fs::path& take)
{
    std::vector<double> saves, copies, saveSpace, copySpace;
    for (int round = 0; round < 3; ++round) {
        const std::string saved = (target.folder / ("save-" + std::to_string(round) + ".wav")).string();
        const std::string copied = (target.folder / ("cp-" + std::to_string(round) + ".wav")).string();
        SyncDisks();
        bool ok = false;
        const Run save = Measure(target.folder, [&] { return Send("save WaveFile " + saved) == 0; }, ok);
        if (!ok) {
            std::fprintf(stderr, "bench_save: the save into %s failed\n", target.folder.c_str());
            return false;
        }
        const auto wav = ProbeWav(saved);
        if (!wav || (wav->format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV
            || wav->frames != static_cast<std::int64_t>(kTakeBytes / 4)) {
            std::fprintf(stderr, "bench_save: the saved file is not the whole take as a classic WAV\n");
            return false;
        }
        SyncDisks();
        const Run copy = Measure(target.folder, [&] {
            const bool copiedOk = Wait(Spawn({"cp", take.string(), copied})).status == 0;
            // The save, too, is on the disk when it returns.
            return Wait(Spawn({"sync", "--data", copied})).status == 0 && copiedOk;
        }, ok);
        if (!ok) {
            std::fprintf(stderr, "bench_save: cp into %s failed\n", target.folder.c_str());
            return false;
        }
        std::printf("  %s, round %d: save %.4f s (peak extra %.0f MiB), cp + sync %.3f s (peak extra %.0f MiB)\n",
                    target.name.c_str(), round + 1, save.seconds, save.peakExtraMiB, copy.seconds,
                    copy.peakExtraMiB);
        std::fflush(stdout);
        saves.push_back(save.seconds);
        copies.push_back(copy.seconds);
        saveSpace.push_back(save.peakExtraMiB);
        copySpace.push_back(copy.peakExtraMiB);
        fs::remove(saved);
        fs::remove(copied);
        SyncDisks();
    }
    const double save = Median(saves), copy = Median(copies);
    std::printf("%s (median of 3, each after sync):\n", target.name.c_str());
    std::printf("  nivora save: %.4f s, peak extra disk space %.0f MiB\n", save, Median(saveSpace));
    std::printf("  cp + sync:   %.4f s, peak extra disk space %.0f MiB\n", copy, Median(copySpace));
    std::printf("  save time ratio (save / cp + sync): %.4f\n", copy > 0 ? save / copy : 0.0);
    return true;
}

// The longest stretch the calling thread served no event while `save` ran:
// a 1 ms timer notes each moment it is served.
double LongestUnservedMs(const std::function<bool()>& save, double& seconds, bool& ok)
{
    std::vector<Clock::time_point> served;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] { served.push_back(Clock::now()); });
    probe.start(1);
    QCoreApplication::processEvents();
    const auto from = Clock::now();
    ok = save();
    const auto to = Clock::now();
    probe.stop();
    seconds = Seconds(to - from);
    Clock::time_point last = from;
    Clock::duration longest{};
    for (const auto t : served) {
        if (t < from || t > to)
            continue;
        longest = std::max(longest, t - last);
        last = t;
    }
    longest = std::max(longest, to - last);
    return std::chrono::duration<double, std::milli>(longest).count();
}

// The save into `folder` as the dialog makes it (the thread waits in its
// loop), against the same save with the thread blocked until it is done, as
// before the copy moved off the thread. Three rounds each, alternately.
bool CompareServing(const Target& target)
{
    std::vector<double> waiting, blocked, waitingSeconds, blockedSeconds;
    for (int round = 0; round < 3; ++round) {
        for (const bool block : {false, true}) {
            const std::string saved = (target.folder / ("serve-" + std::to_string(round) + ".wav")).string();
            SyncDisks();
            double seconds = 0;
            bool ok = false;
            const double gap = LongestUnservedMs(
                [&] {
                    if (!block)
                        return Send("save WaveFile " + saved) == 0;
                    bool sent = false;
                    // Off this thread the device does the work itself, and
                    // this thread does nothing until it is done.
                    std::thread blocking([&] { sent = Send("save WaveFile " + saved) == 0; });
                    blocking.join();
                    return sent;
                },
                seconds, ok);
            fs::remove(saved);
            if (!ok) {
                std::fprintf(stderr, "bench_save: the save into %s failed\n", target.folder.c_str());
                return false;
            }
            (block ? blocked : waiting).push_back(gap);
            (block ? blockedSeconds : waitingSeconds).push_back(seconds);
            std::printf("  %s, round %d, %s: save %.3f s, longest without serving events %.1f ms\n",
                        target.name.c_str(), round + 1, block ? "thread blocked" : "thread waits in its loop",
                        seconds, gap);
            std::fflush(stdout);
        }
    }
    const double wait = Median(waiting), block = Median(blocked);
    std::printf("%s, the saving thread's events (median of 3):\n", target.name.c_str());
    std::printf("  waiting in its loop (now): longest without serving events %.1f ms in a %.3f s save\n", wait,
                Median(waitingSeconds));
    std::printf("  blocked by the save (before): %.1f ms in a %.3f s save\n", block, Median(blockedSeconds));
    std::printf("  ratio (now / before): %.4f   (goal: at most 100 ms now)\n", block > 0 ? wait / block : 0.0);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The thread that saves serves a Qt event loop, as the dialog's does.
    QCoreApplication app(argc, argv);
    const fs::path dir = argc > 1 ? fs::path(argv[1]) / ("nivora-bench-save-" + std::to_string(getpid()))
                                  : fs::temp_directory_path() / ("nivora-bench-save-" + std::to_string(getpid()));
    fs::create_directories(dir / "cache");
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "tmpfs");
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);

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
    std::printf("Saving a %.2f GiB take\n", double(fs::file_size(take)) / double(kTakeBytes));

    std::vector<Target> targets{{"same file system as the cache", dir / "out"}};
    const bool mounted = mount("tmpfs", (dir / "tmpfs").c_str(), "tmpfs", 0, "size=2304m") == 0;
    if (mounted)
        targets.push_back({"across file systems (a tmpfs)", dir / "tmpfs"});
    else
        std::printf("across file systems: not measured, no tmpfs can be mounted here (%s; needs root)\n",
                    std::strerror(errno));
    bool ok = true;
    for (const Target& target : targets)
        ok = Compare(target, take) && ok;
    if (mounted)
        ok = CompareServing(targets.back()) && ok;
    Send("close WaveFile");
    if (mounted)
        umount2((dir / "tmpfs").c_str(), MNT_DETACH);
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
