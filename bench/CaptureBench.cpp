// Captures a frame counter from the sound server for a minute with Nivora's
// device and with `arecord -D pulse`, side by side in one run, and prints for
// each the CPU time, the peak memory, the frames lost and how much the take's
// length differs from the time between record and stop.
//
//   eval "$(scripts/pulse-server.sh start)"
//   build/bench/bench_capture [seconds]        (60 by default)
//
// A frame counter is played into the private server's null sink with pacat;
// the null sink's monitor is the default input both recorders capture.
#include "bench/BenchSupport.h"
#include "platform/audio/InputChoice.h"
#include "platform/mci/Mci.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace nivora::bench;
namespace fs = std::filesystem;

constexpr int kRate = 48000;

struct CounterStats {
    std::int64_t frames = 0;
    std::int64_t leadingSilence = 0; // frames before the counter first shows
    std::int64_t lost = 0;           // frames the counter skipped
    std::int64_t breaks = 0;         // places where it skipped or repeated
    std::int64_t silentRuns = 0;     // the player fell silent (not the recorder's doing)...
    std::int64_t skippedAfterSilence = 0; // ...and the frames the sink dropped meanwhile
};

CounterStats AnalyseCounter(const std::vector<std::int16_t>& left)
{
    CounterStats s;
    s.frames = static_cast<std::int64_t>(left.size());
    std::size_t i = 0;
    while (i < left.size() && left[i] == 0)
        ++i;
    s.leadingSilence = static_cast<std::int64_t>(i);
    if (i == left.size())
        return s;
    std::uint16_t last = static_cast<std::uint16_t>(left[i]);
    for (++i; i < left.size(); ++i) {
        const auto v = static_cast<std::uint16_t>(left[i]);
        if (v == static_cast<std::uint16_t>(last + 1)) {
            last = v;
            continue;
        }
        if (v == 0) { // silence from the player: skip it, then see where the counter resumes
            std::size_t j = i;
            while (j < left.size() && left[j] == 0)
                ++j;
            if (j == left.size())
                break;
            ++s.silentRuns;
            i = j;
            const auto resumed = static_cast<std::uint16_t>(left[i]);
            s.skippedAfterSilence += static_cast<std::uint16_t>(resumed - last - 1);
            last = resumed;
            continue;
        }
        ++s.breaks;
        s.lost += static_cast<std::uint16_t>(v - last - 1);
        last = v;
    }
    return s;
}

void WriteCounter(const std::string& path, int seconds)
{
    std::vector<std::int16_t> samples;
    samples.reserve(static_cast<std::size_t>(seconds) * kRate * 2);
    for (std::int64_t i = 0; i < std::int64_t{seconds} * kRate; ++i) {
        const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(i & 0xFFFF));
        samples.push_back(v);
        samples.push_back(v);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

std::string WhyNoServer()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info{};
    if (!runtime || stat((std::string(runtime) + "/pulse/native").c_str(), &info) != 0)
        return "no PulseAudio server: run eval \"$(scripts/pulse-server.sh start)\" first";
    for (const char* tool : {"pacat", "arecord"}) {
        if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0)
            return std::string(tool) + " is not installed";
    }
    return {};
}

// Child mode: records `seconds` through the device into `path` and prints the
// time between the record and stop commands.
int CaptureChild(double seconds, const std::string& path)
{
    nivora::audio::UseDefaultInput();
    const auto send = [](const std::string& c) { return mciSendStringA(c.c_str(), nullptr, 0, nullptr); };
    if (send("open new type waveaudio alias WaveFile") || send("set WaveFile bitspersample 16 channels 2 samplespersec 48000")
        || send("record WaveFile")) {
        std::fprintf(stderr, "the device cannot record\n");
        return 1;
    }
    const auto recorded = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto stopping = Clock::now();
    send("stop WaveFile");
    const MCIERROR saved = send("save WaveFile " + path);
    send("close WaveFile");
    std::printf("%.6f\n", Seconds(stopping - recorded));
    return saved ? 1 : 0;
}

void PrintRow(const char* name, const ChildUse& use, const CounterStats& s, double interval)
{
    const double length = double(s.frames) / kRate;
    std::printf("%-18s %8.3f %10ld %11lld %8lld %10.1f %8.1f %6lld/%lld\n", name, use.cpuSeconds, use.peakRssKb,
                static_cast<long long>(s.lost), static_cast<long long>(s.breaks), (length - interval) * 1000.0,
                s.leadingSilence * 1000.0 / kRate, static_cast<long long>(s.silentRuns),
                static_cast<long long>(s.skippedAfterSilence));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--capture") == 0)
        return CaptureChild(std::atof(argv[2]), argv[3]);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    if (const std::string why = WhyNoServer(); !why.empty()) {
        std::fprintf(stderr, "bench_capture: %s\n", why.c_str());
        return 2;
    }
    const fs::path dir = fs::temp_directory_path() / ("nivora-bench-capture-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string counter = (dir / "counter.raw").string();
    WriteCounter(counter, static_cast<int>(seconds) + 30);

    const pid_t player = Spawn({"pacat", "--playback", "--latency-msec=100", "--rate=48000", "--channels=2",
                                "--format=s16le", counter});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // A null sink's monitor nobody recorded from for a while is slow to serve
    // the next recorder; one short recording first puts both on equal terms.
    Wait(Spawn({"arecord", "-q", "-D", "pulse", "-f", "S16_LE", "-r", "48000", "-c", "2", "-d", "2", "/dev/null"}));

    const std::string ours = (dir / "nivora.wav").string();
    const std::string theirs = (dir / "arecord.wav").string();
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return 1;
    const pid_t nivora = Spawn({Self(), "--capture", std::to_string(seconds), ours}, pipeFds[1]);
    close(pipeFds[1]);
    const auto arecordStart = Clock::now();
    const pid_t arecord = Spawn({"arecord", "-q", "-D", "pulse", "-f", "S16_LE", "-r", "48000", "-c", "2", theirs});
    std::this_thread::sleep_until(arecordStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    const double arecordInterval = Seconds(Clock::now() - arecordStart);
    kill(arecord, SIGINT);
    const ChildUse arecordUse = Wait(arecord);
    char line[64] = {};
    const ssize_t n = read(pipeFds[0], line, sizeof line - 1);
    close(pipeFds[0]);
    const ChildUse nivoraUse = Wait(nivora);
    kill(player, SIGTERM);
    Wait(player);
    const double nivoraInterval = n > 0 ? std::atof(line) : 0;

    const CounterStats mine = AnalyseCounter(LeftChannel(ours));
    const CounterStats peer = AnalyseCounter(LeftChannel(theirs));
    std::printf("Capture, %.0f s of 48000 Hz 16-bit stereo from the PulseAudio null sink's monitor\n", seconds);
    std::printf("%-18s %8s %10s %11s %8s %10s %8s %s\n", "recorder", "CPU s", "peak KiB", "frames lost",
                "breaks", "length ms", "lead ms", "player");
    PrintRow("nivora device", nivoraUse, mine, nivoraInterval);
    PrintRow("arecord -D pulse", arecordUse, peer, arecordInterval);
    std::printf("CPU ratio (nivora / arecord): %.2f   (goal: at most 1.0)\n",
                arecordUse.cpuSeconds > 0 ? nivoraUse.cpuSeconds / arecordUse.cpuSeconds : 0.0);
    std::printf("length ms: the take's length minus the time between record and stop (goal: within 50 ms)\n");
    std::printf("lead ms: silence before the counter first shows\n");
    std::printf("player: times the player itself fell silent / counter frames the sink dropped then;\n"
                "        both recorders hear these alike, so they are not counted as lost\n");
    fs::remove_all(dir);
    return 0;
}
