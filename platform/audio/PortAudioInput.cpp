#include "PortAudioInput.h"

#include "CaptureTimeline.h"
#include "platform/audio/FrameRing.h"
#include "QuietAudioLibraries.h"
#include "SuspendClock.h"

#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace nivora::audio {

namespace {

// One callback per 50 ms keeps the wake-ups (and so the CPU) low while the
// sound server holds at most a period or two of audio at any moment.
constexpr double kPeriodSeconds = 0.05;
// Asked for when the device names no low latency of its own. The less audio
// waits in the server, the sooner a stop has all of it.
constexpr double kFallbackLatency = 0.05;

using Clock = std::chrono::steady_clock;
constexpr double kNoStop = -1; // no stop asked for yet

// What the real-time callback shares with the controlling thread. Only
// atomics, the ring and the timeline (the callback's alone until the stream
// has stopped); nothing here allocates, locks or does I/O.
struct CallbackState {
    CallbackState(FrameRing& r, const std::atomic<bool>& h, double samplesPerSecond)
        : ring(r), halt(h), timeline(samplesPerSecond) {}

    FrameRing& ring;
    const std::atomic<bool>& halt;
    CaptureClock clock;
    CaptureTimeline timeline;
    std::atomic<double> stopAt{kNoStop}; // on the capture's clock
    std::atomic<std::int64_t> leading{-1}; // the timeline's leading silence, once decided
    std::atomic<bool> reachedStop{false};
    std::atomic<bool> finished{false};
};

void PublishLeading(CallbackState& s)
{
    if (const auto leading = s.timeline.LeadingSilence(); leading && s.leading.load(std::memory_order_relaxed) < 0)
        s.leading.store(static_cast<std::int64_t>(*leading), std::memory_order_release);
}

int OnAudio(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
            PaStreamCallbackFlags, void* user)
{
    auto& s = *static_cast<CallbackState*>(user);
    if (s.halt.load(std::memory_order_relaxed))
        return paComplete;
    const CaptureClock::Moment now = s.clock.Now();
    const double stopAt = s.stopAt.load(std::memory_order_acquire);
    std::optional<double> stopSeconds;
    if (stopAt != kNoStop)
        stopSeconds = stopAt;
    // After a sleep the device gives only what it captures from the resume
    // on: the slept time is silence.
    if (const std::uint64_t slept = s.timeline.SleptBefore(now.seconds, now.suspended))
        s.ring.PushSlept(static_cast<std::size_t>(slept));
    bool last = false;
    const auto keep = static_cast<std::size_t>(s.timeline.Arrive(now.seconds, frames, stopSeconds, last));
    PublishLeading(s);
    if (input)
        s.ring.Push(input, keep);
    else
        s.ring.PushLost(keep);
    if (!last)
        return paContinue;
    s.reachedStop.store(true, std::memory_order_release);
    return paComplete;
}

void OnFinished(void* user)
{
    static_cast<CallbackState*>(user)->finished.store(true, std::memory_order_release);
}

PaSampleFormat SampleFormatOf(const AudioFormat& format)
{
    return format.bitsPerSample == 8 ? paUInt8 : paInt16;
}

class PortAudioInput final : public CaptureInput {
public:
    explicit PortAudioInput(PaDeviceIndex device) : device_(device)
    {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
        if (info && info->defaultLowInputLatency > 0)
            latency_ = info->defaultLowInputLatency;
    }
    ~PortAudioInput() override
    {
        Stop();
        Pa_Terminate();
    }

    bool Supports(const AudioFormat& format) override
    {
        if (!IsTakeLayout(format))
            return false;
        const PaStreamParameters params = ParametersFor(format);
        return Pa_IsFormatSupported(&params, nullptr, format.samplesPerSecond) == paFormatIsSupported;
    }

    bool Start(const AudioFormat& format, FrameRing& ring, const std::atomic<bool>& halt,
               std::string& why) override;
    void Stop() override { StopCapture(std::nullopt); }
    std::optional<std::uint64_t> StopDueAt(double dueEnd) override { return StopCapture(dueEnd); }

    bool Ended() const override
    {
        return state_ && !stopping_ && state_->finished.load(std::memory_order_acquire);
    }

    const char* Kind() const override { return "PortAudio"; }

    std::optional<std::uint64_t> LeadingSilence() const override
    {
        const std::int64_t leading = state_ ? state_->leading.load(std::memory_order_acquire) : 0;
        if (leading < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(leading);
    }

private:
    PaStreamParameters ParametersFor(const AudioFormat& format) const
    {
        return PaStreamParameters{device_, format.channels, SampleFormatOf(format),
                                  latency_, nullptr};
    }
    void WaitForStopPoint();
    std::optional<std::uint64_t> StopCapture(std::optional<double> dueEnd);

    PaDeviceIndex device_;
    double latency_ = kFallbackLatency;
    PaStream* stream_ = nullptr;
    std::unique_ptr<CallbackState> state_;
    bool stopping_ = false;
};

bool PortAudioInput::Start(const AudioFormat& format, FrameRing& ring,
                           const std::atomic<bool>& halt, std::string& why)
{
    Stop();
    stopping_ = false;
    state_ = std::make_unique<CallbackState>(ring, halt, double(format.samplesPerSecond));
    const PaStreamParameters params = ParametersFor(format);
    const auto period = static_cast<unsigned long>(
        std::max(64.0, std::round(format.samplesPerSecond * kPeriodSeconds)));
    PaError error = Pa_OpenStream(&stream_, &params, nullptr, format.samplesPerSecond, period,
                                  paNoFlag, OnAudio, state_.get());
    if (error == paNoError) {
        Pa_SetStreamFinishedCallback(stream_, OnFinished);
        state_->clock.Start();
        error = Pa_StartStream(stream_);
        if (error != paNoError) {
            Pa_CloseStream(stream_);
        }
    }
    if (error != paNoError) {
        stream_ = nullptr;
        state_.reset();
        why = std::string("the audio input cannot start: ") + Pa_GetErrorText(error);
        return false;
    }
    return true;
}

void PortAudioInput::WaitForStopPoint()
{
    const PaStreamInfo* info = Pa_GetStreamInfo(stream_);
    const double latency = info ? info->inputLatency : latency_;
    const auto deadline = Clock::now()
        + std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double>(latency + 2 * kPeriodSeconds + 0.5));
    state_->stopAt.store(state_->clock.Now().seconds, std::memory_order_release);
    while (!state_->reachedStop.load(std::memory_order_acquire)
           && Pa_IsStreamActive(stream_) == 1 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

std::optional<std::uint64_t> PortAudioInput::StopCapture(std::optional<double> dueEnd)
{
    if (!stream_)
        return std::nullopt;
    stopping_ = true;
    WaitForStopPoint();
    // By now the callback has delivered its last frames and ended the stream,
    // or the device is gone, or the time is up. Stop (not abort) lets the
    // stream's thread leave on its own: cancelling it inside the sound
    // server's client library could leave that library's lock held.
    Pa_StopStream(stream_);
    Pa_CloseStream(stream_);
    stream_ = nullptr;
    // The callback is gone: its timeline is this thread's now.
    state_->timeline.Settle();
    PublishLeading(*state_);
    if (!state_->halt.load(std::memory_order_relaxed)) {
        // A sleep that no audio has come after yet is silence up to the stop, too.
        if (!state_->reachedStop.load(std::memory_order_acquire)) {
            const CaptureClock::Moment now = state_->clock.Now();
            if (const std::uint64_t slept = state_->timeline.SleptBefore(now.seconds, now.suspended))
                state_->ring.PushSlept(static_cast<std::size_t>(slept));
        }
        // So is time the input never gave, however it went missing.
        if (const std::uint64_t absent = state_->timeline.ShortOfStop(state_->stopAt.load()))
            state_->ring.PushAbsent(static_cast<std::size_t>(absent));
    }
    if (!dueEnd)
        return std::nullopt;
    return state_->timeline.FramesToMomentBeforeResume(state_->clock.AtWall(*dueEnd));
}

} // namespace

std::unique_ptr<CaptureInput> OpenPortAudioInput(std::string& why)
{
    QuietAudioLibraries();
    const PaError error = Pa_Initialize();
    if (error != paNoError) {
        why = std::string("the audio system cannot start: ") + Pa_GetErrorText(error);
        return nullptr;
    }
    const PaDeviceIndex device = Pa_GetDefaultInputDevice();
    if (device == paNoDevice) {
        Pa_Terminate();
        why = "there is no audio input";
        return nullptr;
    }
    return std::make_unique<PortAudioInput>(device);
}

} // namespace nivora::audio
