#include "platform/audio/PortAudioInput.h"

#include "platform/audio/FrameRing.h"
#include "platform/audio/QuietAudioLibraries.h"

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
constexpr double kSuggestedLatency = 0.2;
constexpr double kNoStop = std::numeric_limits<double>::infinity();

// What the real-time callback shares with the controlling thread. Only
// atomics and the ring; nothing here allocates, locks or does I/O.
struct CallbackState {
    CallbackState(FrameRing& r, const std::atomic<bool>& h, double samplesPerSecond)
        : ring(r), halt(h), rate(samplesPerSecond) {}

    FrameRing& ring;
    const std::atomic<bool>& halt;
    double rate;
    std::atomic<double> stopAt{kNoStop};    // stream time; NaN: stop at once
    std::atomic<bool> reachedStop{false};
    std::atomic<bool> finished{false};
    std::atomic<std::uint64_t> overflows{0};
};

// Frames of this buffer captured before the stop time (all when unknown).
std::size_t FramesBeforeStop(const CallbackState& s, unsigned long frames,
                             const PaStreamCallbackTimeInfo* time, bool& last)
{
    const double stopAt = s.stopAt.load(std::memory_order_relaxed);
    if (stopAt == kNoStop)
        return frames;
    last = true;
    if (std::isnan(stopAt) || !time)
        return 0;
    double adc = time->inputBufferAdcTime;
    if (!(adc > 0))
        adc = time->currentTime > 0 ? time->currentTime - frames / s.rate : 0;
    if (!(adc > 0))
        return 0;
    const double before = (stopAt - adc) * s.rate;
    if (before >= static_cast<double>(frames)) {
        last = before == static_cast<double>(frames);
        return frames;
    }
    return before > 0 ? static_cast<std::size_t>(std::ceil(before)) : 0;
}

int OnAudio(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo* time,
            PaStreamCallbackFlags flags, void* user)
{
    auto& s = *static_cast<CallbackState*>(user);
    if (s.halt.load(std::memory_order_relaxed))
        return paComplete;
    if (flags & paInputOverflow)
        s.overflows.fetch_add(1, std::memory_order_relaxed);
    bool last = false;
    const std::size_t keep = FramesBeforeStop(s, frames, time, last);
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
    explicit PortAudioInput(PaDeviceIndex device) : device_(device) {}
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
    void Stop() override;

    bool Ended() const override
    {
        return state_ && !stopping_ && state_->finished.load(std::memory_order_acquire);
    }

private:
    PaStreamParameters ParametersFor(const AudioFormat& format) const
    {
        return PaStreamParameters{device_, format.channels, SampleFormatOf(format),
                                  kSuggestedLatency, nullptr};
    }
    void WaitForStopPoint();

    PaDeviceIndex device_;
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
    const double latency = info ? info->inputLatency : kSuggestedLatency;
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double>(latency + 2 * kPeriodSeconds + 0.5));
    const double now = Pa_GetStreamTime(stream_);
    state_->stopAt.store(now > 0 ? now : std::numeric_limits<double>::quiet_NaN());
    while (!state_->reachedStop.load(std::memory_order_acquire)
           && Pa_IsStreamActive(stream_) == 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void PortAudioInput::Stop()
{
    if (!stream_)
        return;
    stopping_ = true;
    WaitForStopPoint();
    // By now the callback has delivered its last frames and ended the stream,
    // or the device is gone, or the time is up. Stop (not abort) lets the
    // stream's thread leave on its own: cancelling it inside the sound
    // server's client library could leave that library's lock held.
    Pa_StopStream(stream_);
    Pa_CloseStream(stream_);
    stream_ = nullptr;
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
