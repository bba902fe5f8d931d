// Captures a frame counter from the sound server with Nivora's device,
// `arecord -D pulse` and `parecord`, side by side, three times, and prints for
// each the CPU time, the peak memory, the frames lost, how much the take's
// length differs from the time between record and stop, and how late the
// first frame of the take is against the moment recording was asked for;
// then the min and median of the three runs, and one more run beside busy
// loops on every core and a disk writer that syncs. Last, the CPU the real program
// uses while a reservation is armed (under Xvfb, pressing 予約 with xdotool).
//
//   eval "$(scripts/pulse-server.sh start)"
//   build/bench/bench_capture [seconds] [armed seconds]     (60 and 60 by default)
//
// The counter is played into the private server's null sink by pacat at a
// low latency (so the sink delivers at once); the null sink's monitor is the
// default source every recorder captures. pacat reports which frame it plays
// when, and so the counter tells which moment each take's first frame holds.
#include "bench/BenchSupport.h"
#include "platform/audio/InputChoice.h"
#include "platform/mci/Mci.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace nivora::bench;
namespace fs = std::filesystem;

constexpr int kRate = 48000;
constexpr int kRuns = 3;

double Monotonic()
{
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

struct CounterStats {
    std::int64_t frames = 0;
    std::int64_t leadingSilence = 0; // frames before the counter first shows
    std::int64_t firstValue = -1;    // the player's frame at the take's frame 0 (modulo kCycle)
    std::int64_t lost = 0;           // frames the counter skipped
    std::int64_t breaks = 0;         // places where it skipped or repeated
    std::int64_t silentRuns = 0;     // the player fell silent (not the recorder's doing)...
    std::int64_t skippedAfterSilence = 0; // ...and the frames the sink dropped meanwhile
};

// The counter runs 1, 2, ..., 65535, 1, ...: never 0, so silence is never
// mistaken for it. Frame i of the player holds 1 + i mod kCycle.
constexpr std::int64_t kCycle = 65535;

std::int64_t Steps(std::uint16_t from, std::uint16_t to) // frames from one value to another
{
    return ((std::int64_t{to} - std::int64_t{from}) % kCycle + kCycle) % kCycle;
}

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
    // The player's frame index (mod kCycle) that frame 0 of the take would hold.
    s.firstValue = ((static_cast<std::uint16_t>(left[i]) - 1 - static_cast<std::int64_t>(i)) % kCycle + kCycle) % kCycle;
    std::uint16_t last = static_cast<std::uint16_t>(left[i]);
    for (++i; i < left.size(); ++i) {
        const auto v = static_cast<std::uint16_t>(left[i]);
        if (v != 0 && Steps(last, v) == 1) {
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
            s.skippedAfterSilence += Steps(last, resumed) - 1;
            last = resumed;
            continue;
        }
        ++s.breaks;
        const std::int64_t step = Steps(last, v);
        if (step > 1 && step < kCycle / 2)
            s.lost += step - 1;
        last = v;
    }
    return s;
}

// Written a second at a time: the benchmark's own memory stays small.
void WriteCounter(const std::string& path, int seconds)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<std::int16_t> samples(2 * kRate);
    for (std::int64_t second = 0; second < seconds; ++second) {
        for (std::int64_t f = 0; f < kRate; ++f) {
            const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(1 + (second * kRate + f) % kCycle));
            samples[static_cast<std::size_t>(2 * f)] = samples[static_cast<std::size_t>(2 * f + 1)] = v;
        }
        out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    }
}

// Peak memory of a live process (its own, from /proc: a spawned child's
// rusage would report the parent's peak, inherited before its exec).
long PeakKib(const std::string& pid)
{
    std::ifstream in("/proc/" + pid + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

std::string WhyNoServer()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info{};
    if (!runtime || stat((std::string(runtime) + "/pulse/native").c_str(), &info) != 0)
        return "no PulseAudio server: run eval \"$(scripts/pulse-server.sh start)\" first";
    for (const char* tool : {"pacat", "arecord", "parecord"}) {
        if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0)
            return std::string(tool) + " is not installed";
    }
    return {};
}

// Child mode: records `seconds` through the device into `path` and prints the
// monotonic time of the record command and the time between record and stop.
int CaptureChild(double seconds, const std::string& path)
{
    nivora::audio::UseDefaultInput();
    const auto send = [](const std::string& c) { return mciSendStringA(c.c_str(), nullptr, 0, nullptr); };
    if (send("open new type waveaudio alias WaveFile") || send("set WaveFile bitspersample 16 channels 2 samplespersec 48000")) {
        std::fprintf(stderr, "the device cannot open\n");
        return 1;
    }
    const auto recorded = Clock::now();
    if (send("record WaveFile")) {
        std::fprintf(stderr, "the device cannot record\n");
        return 1;
    }
    std::this_thread::sleep_until(recorded + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    const auto stopping = Clock::now();
    send("stop WaveFile");
    const MCIERROR saved = send("save WaveFile " + path);
    send("close WaveFile");
    std::printf("%.6f %.6f %ld\n", std::chrono::duration<double>(recorded.time_since_epoch()).count(),
                Seconds(stopping - recorded), PeakKib("self"));
    return saved ? 1 : 0;
}

// The counter player: pacat at 30 ms, whose verbose lines say which moment
// of the stream it plays when. From them: when the counter's frame 0 played.
class CounterPlayer {
public:
    explicit CounterPlayer(const std::string& raw)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = Spawn({"pacat", "-v", "--playback", "--latency-msec=30", "--rate=48000", "--channels=2",
                      "--format=s16le", raw},
                     -1, fds[1]);
        close(fds[1]);
        reader_ = std::thread([this, fd = fds[0]] { Read(fd); });
    }
    ~CounterPlayer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            Wait(pid_);
        }
        if (reader_.joinable())
            reader_.join();
    }
    // Monotonic seconds at which the counter's frame 0 would have played,
    // as pacat's reports around the moment `at` say (the median of those
    // within a second of it; a player that stumbles later moves it), or NaN.
    double Origin(double at)
    {
        std::lock_guard lock(mutex_);
        std::vector<double> o;
        for (const auto& [when, origin] : origins_) {
            if (std::abs(when - at) <= 1.0)
                o.push_back(origin);
        }
        if (o.empty())
            return NAN;
        std::nth_element(o.begin(), o.begin() + o.size() / 2, o.end());
        return o[o.size() / 2];
    }

private:
    void Read(int fd)
    {
        std::string pending;
        char buffer[4096];
        ssize_t n;
        bool started = false;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) {
            const double now = Monotonic();
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t at;
            while ((at = pending.find_first_of("\r\n")) != std::string::npos) {
                const std::string line = pending.substr(0, at);
                pending.erase(0, at + 1);
                started = started || line.find("Stream started") != std::string::npos;
                double t = 0;
                const auto time = line.find("Time: ");
                if (started && time != std::string::npos && std::sscanf(line.c_str() + time, "Time: %lf sec", &t) == 1
                    && t > 0.5) {
                    std::lock_guard lock(mutex_);
                    origins_.emplace_back(now, now - t);
                }
            }
        }
        close(fd);
    }

    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<std::pair<double, double>> origins_; // (when reported, origin)
};

struct Result {
    ChildUse use;
    CounterStats counter;
    double lengthErrorMs = 0;
    double firstFrameMs = NAN; // the take's frame 0 against the record moment; + is late
};

// How late the take's frame 0 is: the moment its counter value played,
// against the moment recording was asked for.
double FirstFrameMs(const CounterStats& s, double origin, double recordAt)
{
    if (s.firstValue < 0 || std::isnan(origin))
        return NAN;
    const double expected = (recordAt - origin) * kRate; // the player's frame at that moment
    double d = std::fmod(double(s.firstValue) - expected, double(kCycle));
    if (d >= kCycle / 2.0)
        d -= kCycle;
    if (d < -kCycle / 2.0)
        d += kCycle;
    return d * 1000.0 / kRate;
}

// One round: the three recorders side by side for `seconds`.
// Signals the server that scripts/pulse-server.sh started for this shell
// (its TMPDIR and kind): "freeze" or "thaw".
void SignalServer(const char* verb)
{
    const char* kind = std::getenv("NIVORA_SOUND_SERVER");
    const std::string command = std::string("'" NIVORA_SERVER_SCRIPT "' ") + verb + " " + (kind && *kind ? kind : "pulseaudio")
        + " >/dev/null";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "bench_capture: cannot %s the sound server\n", verb);
}

// `midway` runs halfway through the recordings.
std::map<std::string, Result> Round(const fs::path& dir, double seconds, const std::string& counter,
                                    const std::function<void()>& midway = {})
{
    // A player of its own for each round, so one that stumbled in an earlier
    // round (a loaded machine) leaves nothing behind.
    CounterPlayer player(counter);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string ours = (dir / "nivora.wav").string();
    // A save never replaces a file, so the last round's take must go first.
    fs::remove(ours);
    const std::string arecordFile = (dir / "arecord.wav").string();
    const std::string parecordFile = (dir / "parecord.wav").string();
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const pid_t nivora = Spawn({Self(), "--capture", std::to_string(seconds), ours}, pipeFds[1]);
    close(pipeFds[1]);
    const double arecordAt = Monotonic();
    const pid_t arecord = Spawn({"arecord", "-q", "-D", "pulse", "-f", "S16_LE", "-r", "48000", "-c", "2", arecordFile});
    const double parecordAt = Monotonic();
    const pid_t parecord = Spawn({"parecord", "--rate=48000", "--channels=2", "--format=s16le", "--file-format=wav",
                                  parecordFile});
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    if (midway) {
        std::this_thread::sleep_until(end - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds / 2)));
        midway();
    }
    std::this_thread::sleep_until(end);
    const long arecordPeak = PeakKib(std::to_string(arecord));
    const long parecordPeak = PeakKib(std::to_string(parecord));
    const double arecordEnd = Monotonic();
    kill(arecord, SIGINT);
    const double parecordEnd = Monotonic();
    kill(parecord, SIGINT);
    std::map<std::string, Result> r;
    r["arecord -D pulse"].use = Wait(arecord);
    r["arecord -D pulse"].use.peakRssKb = arecordPeak;
    r["parecord"].use = Wait(parecord);
    r["parecord"].use.peakRssKb = parecordPeak;
    char line[128] = {};
    const ssize_t n = read(pipeFds[0], line, sizeof line - 1);
    close(pipeFds[0]);
    r["nivora device"].use = Wait(nivora);
    double nivoraAt = 0, nivoraInterval = 0;
    long nivoraPeak = 0;
    if (n <= 0 || std::sscanf(line, "%lf %lf %ld", &nivoraAt, &nivoraInterval, &nivoraPeak) != 3)
        std::fprintf(stderr, "bench_capture: the device's child said nothing\n");
    r["nivora device"].use.peakRssKb = nivoraPeak;
    const auto fill = [&](const std::string& name, const std::string& file, double at, double interval) {
        Result& x = r[name];
        x.counter = AnalyseCounter(LeftChannel(file));
        x.lengthErrorMs = (double(x.counter.frames) / kRate - interval) * 1000.0;
        x.firstFrameMs = FirstFrameMs(x.counter, player.Origin(at), at);
    };
    fill("nivora device", ours, nivoraAt, nivoraInterval);
    fill("arecord -D pulse", arecordFile, arecordAt, arecordEnd - arecordAt);
    fill("parecord", parecordFile, parecordAt, parecordEnd - parecordAt);
    return r;
}

void PrintRow(const std::string& name, const Result& x)
{
    std::printf("  %-17s %7.3f %9ld %7lld %7lld %10.1f %10.1f %8.1f %5lld/%lld\n", name.c_str(), x.use.cpuSeconds,
                x.use.peakRssKb, static_cast<long long>(x.counter.lost), static_cast<long long>(x.counter.breaks),
                x.lengthErrorMs, x.firstFrameMs, x.counter.leadingSilence * 1000.0 / kRate,
                static_cast<long long>(x.counter.silentRuns), static_cast<long long>(x.counter.skippedAfterSilence));
}

std::pair<double, double> MinMedian(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2]};
}

// --- the armed program ---------------------------------------------------------

void MeasureArmed(const fs::path& dir, double seconds)
{
#ifndef NIVORA_APP
    std::printf("Armed program: skipped (built without the program)\n");
    (void)dir;
    (void)seconds;
#else
    for (const char* tool : {"Xvfb", "xdotool"}) {
        if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0) {
            std::printf("Armed program: skipped (%s is not installed; Debian packages xvfb, xdotool)\n", tool);
            return;
        }
    }
    int displayFds[2];
    if (pipe(displayFds) != 0)
        return;
    const pid_t xvfb = Spawn({"Xvfb", "-displayfd", std::to_string(displayFds[1]), "-screen", "0", "1024x768x24",
                              "-nolisten", "tcp"});
    close(displayFds[1]);
    char number[32] = {};
    pollfd p{displayFds[0], POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0 || read(displayFds[0], number, sizeof number - 1) <= 0) {
        std::printf("Armed program: skipped (Xvfb did not start)\n");
        kill(xvfb, SIGTERM);
        Wait(xvfb);
        return;
    }
    close(displayFds[0]);
    const std::string display = ":" + std::to_string(std::atoi(number));
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "cache");
    setenv("DISPLAY", display.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    setenv("QT_ACCESSIBILITY", "0", 1);
    unsetenv("QT_QPA_PLATFORM");
    const pid_t app = Spawn({NIVORA_APP});
    const std::string window = CommandOutput("timeout 20 xdotool search --sync --pid " + std::to_string(app) + " 2>/dev/null | tail -n 1");
    std::this_thread::sleep_for(std::chrono::seconds(1)); // the dialog settles
    const double beforeArming = ProcessCpu(app);
    // 予約 is the dialog's default button.
    CommandOutput("xdotool windowfocus --sync " + window + " key --window " + window + " Return 2>/dev/null");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string title = CommandOutput("xdotool getwindowname " + window + " 2>/dev/null");
    const double from = ProcessCpu(app);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double to = ProcessCpu(app);
    const std::string titleAfter = CommandOutput("xdotool getwindowname " + window + " 2>/dev/null");
    kill(app, SIGKILL);
    Wait(app);
    kill(xvfb, SIGTERM);
    Wait(xvfb);
    if (title != "予約中-Nivora" || titleAfter != title) {
        std::printf("Armed program: not armed (title \"%s\", then \"%s\")\n", title.c_str(), titleAfter.c_str());
        return;
    }
    std::printf("Armed program (real binary under Xvfb, accessibility off, private settings folder):\n");
    std::printf("  arming (the format probe and its tail, 2 s): %.1f ms of CPU\n", (from - beforeArming) * 1000);
    std::printf("  armed, %.0f s from 2 s after arming: %.1f ms of CPU = %.4f %% of a core, %.3f ms per tick"
                "   (goal: at most 0.05 %%)\n",
                seconds, (to - from) * 1000, (to - from) / seconds * 100, (to - from) * 1000 / (seconds / 0.999));
#endif
}

} // namespace

// Busy loops on every core and a writer that syncs 64 MiB at a time, while it lives.
class LoadBeside {
public:
    explicit LoadBeside(const fs::path& file)
    {
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            pids_.push_back(Spawn({"bash", "-c", "while :; do :; done"}));
        pids_.push_back(Spawn({"bash", "-c", "while :; do dd if=/dev/zero of=\"$0\" bs=1M count=64 conv=fsync status=none; done",
                               file.string()}));
    }
    ~LoadBeside()
    {
        for (const pid_t pid : pids_) {
            if (pid > 0) {
                kill(pid, SIGKILL);
                Wait(pid);
            }
        }
    }

private:
    std::vector<pid_t> pids_;
};

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--capture") == 0)
        return CaptureChild(std::atof(argv[2]), argv[3]);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const double armedSeconds = argc > 2 ? std::atof(argv[2]) : 60.0;
    if (const std::string why = WhyNoServer(); !why.empty()) {
        std::fprintf(stderr, "bench_capture: %s\n", why.c_str());
        return 2;
    }
    const fs::path dir = fs::temp_directory_path() / ("nivora-bench-capture-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string counter = (dir / "counter.raw").string();
    WriteCounter(counter, static_cast<int>(seconds) + 30);
    {
        // A null sink's monitor nobody recorded from for a while is slow to
        // serve the next recorder; one short recording first puts all on
        // equal terms.
        CounterPlayer player(counter);
        Wait(Spawn({"arecord", "-q", "-D", "pulse", "-f", "S16_LE", "-r", "48000", "-c", "2", "-d", "2", "/dev/null"}));
    }

    const char* server = std::getenv("NIVORA_SOUND_SERVER");
    std::printf("Capture, %.0f s of 48000 Hz 16-bit stereo from the null sink's monitor (%s), %d runs side by side\n",
                seconds, server && *server ? server : "pulseaudio", kRuns);
    std::printf("  %-17s %7s %9s %7s %7s %10s %10s %8s %s\n", "recorder", "CPU s", "peak KiB", "lost", "breaks",
                "length ms", "first ms", "lead ms", "player");
    std::map<std::string, std::vector<Result>> all;
    const char* names[] = {"nivora device", "arecord -D pulse", "parecord"};
    for (int run = 1; run <= kRuns; ++run) {
        std::printf("run %d\n", run);
        auto r = Round(dir, seconds, counter);
        for (const char* name : names) {
            PrintRow(name, r[name]);
            all[name].push_back(r[name]);
        }
    }
    std::printf("min / median of %d runs\n", kRuns);
    std::printf("  %-17s %15s %17s %11s %19s %19s\n", "recorder", "CPU s", "peak KiB", "lost", "|length| ms",
                "first ms: median, worst");
    for (const char* name : names) {
        std::vector<double> cpu, rss, lost, len, first;
        for (const Result& x : all[name]) {
            cpu.push_back(x.use.cpuSeconds);
            rss.push_back(double(x.use.peakRssKb));
            lost.push_back(double(x.counter.lost));
            len.push_back(std::abs(x.lengthErrorMs));
            first.push_back(x.firstFrameMs);
        }
        const auto [c0, c1] = MinMedian(cpu);
        const auto [r0, r1] = MinMedian(rss);
        const auto [l0, l1] = MinMedian(lost);
        const auto [e0, e1] = MinMedian(len);
        const auto f1 = MinMedian(first).second;
        double f0 = 0;
        for (const double f : first)
            f0 = std::abs(f) > std::abs(f0) || std::isnan(f) ? f : f0;
        std::printf("  %-17s %6.3f / %6.3f %8.0f / %6.0f %4.0f / %4.0f %8.1f / %8.1f %8.1f / %8.1f\n", name, c0, c1, r0,
                    r1, l0, l1, e0, e1, f1, f0);
    }
    const auto ratio = [&](const char* peer) {
        std::vector<double> r;
        for (int i = 0; i < kRuns; ++i) {
            const double theirs = all[peer][static_cast<std::size_t>(i)].use.cpuSeconds;
            r.push_back(theirs > 0 ? all["nivora device"][static_cast<std::size_t>(i)].use.cpuSeconds / theirs : 0);
        }
        return MinMedian(r);
    };
    const auto [ra0, ra1] = ratio("arecord -D pulse");
    const auto [rp0, rp1] = ratio("parecord");
    std::printf("CPU ratio nivora / arecord: %.2f / %.2f (min / median; goal: median at most 1.0)\n", ra0, ra1);
    std::printf("CPU ratio nivora / parecord: %.2f / %.2f\n", rp0, rp1);
    std::printf("length ms: the take's length minus the time between record and stop (goal: within 50 ms)\n");
    std::printf("first ms: the moment the take's first frame was played, minus the moment recording was asked for\n"
                "          (goal: within 50 ms); lead ms: silence before the counter first shows\n");
    std::printf("player: times the player itself fell silent / counter frames the sink dropped then;\n"
                "        all recorders hear these alike, so they are not counted as lost\n");
    std::fflush(stdout);
    {
        // The same round once more with every core busy and a disk writer
        // that syncs, at normal priority, as a machine building or updating
        // beside the recording.
        LoadBeside load(dir / "load.bin");
        std::printf("under load (a busy loop per core, a disk writer that syncs), one run\n");
        auto r = Round(dir, seconds, counter);
        for (const char* name : names)
            PrintRow(name, r[name]);
        std::fflush(stdout);
    }
    {
        // What a machine too busy to run the server does to it, at its worst:
        // the server stops for a second. A server that catches up loses
        // nobody that second; one whose clock stood still gives it to no
        // recorder, and only the take keeps it, as silence.
        std::printf("the server stopped for 1 s midway (SIGSTOP, then SIGCONT), one run\n");
        auto r = Round(dir, seconds, counter, [] {
            SignalServer("freeze");
            std::this_thread::sleep_for(std::chrono::seconds(1));
            SignalServer("thaw");
        });
        for (const char* name : names)
            PrintRow(name, r[name]);
        std::fflush(stdout);
    }
    MeasureArmed(dir, armedSeconds);
    fs::remove_all(dir);
    return 0;
}
