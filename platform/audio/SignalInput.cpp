#include "SignalInput.h"

#include "platform/audio/FrameRing.h"
#include "SuspendClock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace nivora::audio {

namespace {

template <typename T>
bool Listed(const std::vector<T>& values, T value)
{
    return values.empty() || std::find(values.begin(), values.end(), value) != values.end();
}

void PutSample(std::byte* out, int bits, std::int32_t value)
{
    if (bits == 8) {
        out[0] = static_cast<std::byte>(value & 0xFF);
        return;
    }
    out[0] = static_cast<std::byte>(value & 0xFF);
    out[1] = static_cast<std::byte>((value >> 8) & 0xFF);
}

std::int32_t SampleAt(const SignalShape& shape, const AudioFormat& format, std::uint64_t frame)
{
    if (shape.waveform == SignalShape::Waveform::FrameCounter)
        return static_cast<std::int32_t>(frame & (format.bitsPerSample == 8 ? 0xFFu : 0xFFFFu));
    const double phase = 2.0 * std::numbers::pi * shape.frequency
        * static_cast<double>(frame % (std::uint64_t{format.samplesPerSecond} * 1000))
        / format.samplesPerSecond;
    const double s = std::sin(phase);
    if (format.bitsPerSample == 8)
        return 128 + static_cast<std::int32_t>(std::lround(63.0 * s));
    return static_cast<std::int32_t>(std::lround(16383.0 * s));
}

class SignalInput final : public CaptureInput {
public:
    explicit SignalInput(SignalShape shape) : shape_(std::move(shape)) {}
    ~SignalInput() override { Stop(); }

    bool Supports(const AudioFormat& format) override { return shape_.Accepts(format); }

    bool Start(const AudioFormat& format, FrameRing& ring, const std::atomic<bool>& halt,
               std::string& why) override
    {
        if (!shape_.Accepts(format)) {
            why = "the signal input does not offer this format";
            return false;
        }
        Stop();
        format_ = format;
        ended_.store(false);
        stopAt_.store(kNoStop);
        sleeps_ = SleepWatch{};
        // The signal's clock starts now, when capture is asked for, not when
        // its thread first runs: on a busy machine that can be milliseconds
        // later, and the take would start late by as much.
        clock_.Start();
        thread_ = std::thread([this, &ring, &halt] { Run(ring, halt); });
        return true;
    }

    void Stop() override
    {
        if (!thread_.joinable())
            return;
        stopAt_.store(clock_.Now().seconds);
        thread_.join();
    }

    std::optional<std::uint64_t> StopDueAt(double dueEnd) override
    {
        if (!thread_.joinable())
            return std::nullopt;
        Stop();
        return sleeps_.FramesBeforeResume(clock_.AtWall(dueEnd), format_.samplesPerSecond);
    }

    bool Ended() const override { return ended_.load(); }
    std::optional<std::uint64_t> LeadingSilence() const override { return 0; }
    const char* Kind() const override { return "signal"; }

private:
    static constexpr double kNoStop = -1;

    bool StopRequested() const { return stopAt_.load() != kNoStop; }

    // Frames the signal still has before it runs out.
    std::uint64_t Remaining(std::uint64_t produced) const
    {
        std::uint64_t limit = UINT64_MAX;
        if (shape_.endAfterFrames)
            limit = *shape_.endAfterFrames;
        if (shape_.pace == SignalShape::Pace::Flood)
            limit = std::min(limit, shape_.floodFrames);
        return limit > produced ? limit - produced : 0;
    }

    void Run(FrameRing& ring, const std::atomic<bool>& halt);
    // At real-time pace, as a sound server after a resume: the time the
    // computer slept since the last look is silence, and the signal goes on
    // from where its clock is now. Returns the frames of that silence; sets
    // suspended to the time slept since start.
    std::uint64_t SleptFrames(double& suspended);
    // Each returns the frames to deliver next (at most `limit`), after waiting
    // as its pace requires; last is set when no more frames follow this stop.
    // `produced` counts the frames of silence for sleeps too.
    std::size_t PaceRealTime(std::uint64_t produced, std::size_t limit, double suspended, bool& last) const;
    std::size_t PaceFast(FrameRing& ring, std::size_t limit, const std::atomic<bool>& halt,
                         bool& last) const;

    SignalShape shape_;
    AudioFormat format_;
    std::thread thread_;
    std::atomic<bool> ended_{false};
    CaptureClock clock_;
    SleepWatch sleeps_;                // the thread's while it runs
    std::atomic<double> stopAt_{kNoStop}; // on clock_
    std::uint64_t delivered_ = 0; // frame index of the signal, kept across captures
};

std::uint64_t SignalInput::SleptFrames(double& suspended)
{
    const CaptureClock::Moment now = clock_.Now();
    suspended = now.suspended;
    const double slept = sleeps_.Slept(now.seconds, now.suspended);
    return static_cast<std::uint64_t>(std::llround(slept * format_.samplesPerSecond));
}

std::size_t SignalInput::PaceRealTime(std::uint64_t produced, std::size_t limit, double suspended,
                                      bool& last) const
{
    const double rate = format_.samplesPerSecond;
    const std::uint64_t next = produced + limit;
    std::this_thread::sleep_until(clock_.When(next / rate, suspended));
    if (!StopRequested())
        return limit;
    // Only what the clock had passed when the stop came was captured.
    last = true;
    const auto atStop = static_cast<std::uint64_t>(std::max(0.0, stopAt_.load() * rate));
    if (atStop >= next) {
        last = atStop == next;
        return limit;
    }
    return atStop > produced ? static_cast<std::size_t>(atStop - produced) : 0;
}

std::size_t SignalInput::PaceFast(FrameRing& ring, std::size_t limit, const std::atomic<bool>& halt,
                                  bool& last) const
{
    for (;;) {
        if (halt.load() || StopRequested()) {
            last = true;
            return 0;
        }
        if (ring.FreeFrames() >= limit)
            return limit;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void SignalInput::Run(FrameRing& ring, const std::atomic<bool>& halt)
{
    double suspended = 0;
    std::vector<std::byte> block(shape_.blockFrames * format_.BytesPerFrame());
    std::uint64_t produced = 0;
    bool last = false;
    while (!last) {
        if (halt.load()) {
            ended_.store(true);
            return;
        }
        const std::uint64_t remaining = Remaining(produced);
        if (remaining == 0) {
            ended_.store(true);
            return;
        }
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(shape_.blockFrames, remaining));
        switch (shape_.pace) {
        case SignalShape::Pace::RealTime:
            if (const std::uint64_t slept = SleptFrames(suspended)) {
                ring.PushSlept(static_cast<std::size_t>(slept));
                produced += slept;
                delivered_ += slept;
            }
            n = PaceRealTime(produced, n, suspended, last);
            break;
        case SignalShape::Pace::Fast: n = PaceFast(ring, n, halt, last); break;
        case SignalShape::Pace::Flood: last = StopRequested(); break;
        }
        RenderSignal(shape_, format_, delivered_, n, block.data());
        ring.Push(block.data(), n);
        produced += n;
        delivered_ += n;
    }
    if (halt.load())
        ended_.store(true);
}

} // namespace

bool SignalShape::Accepts(const AudioFormat& format) const
{
    return IsTakeLayout(format) && Listed(bits, format.bitsPerSample)
        && Listed(channels, format.channels) && Listed(rates, format.samplesPerSecond);
}

void RenderSignal(const SignalShape& shape, const AudioFormat& format, std::uint64_t firstFrame,
                  std::size_t frames, std::byte* out)
{
    const std::size_t sampleBytes = format.BytesPerSample();
    for (std::size_t i = 0; i < frames; ++i) {
        const std::int32_t value = SampleAt(shape, format, firstFrame + i);
        for (int c = 0; c < format.channels; ++c) {
            PutSample(out, format.bitsPerSample, value);
            out += sampleBytes;
        }
    }
}

std::unique_ptr<CaptureInput> MakeSignalInput(const SignalShape& shape)
{
    return std::make_unique<SignalInput>(shape);
}

} // namespace nivora::audio
