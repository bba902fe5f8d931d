// Stands before libpulse's pa_stream_peek and PortAudio's Pa_OpenStream in
// the test program that links it (a definition in the program wins over a
// shared library's), passes every call on to the library unchanged, and
// keeps a copy of the audio the capture was handed while a ServedAudio
// lives.
#include "tests/support/ServedAudio.h"

#include <portaudio.h>
#include <pulse/stream.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Served {
    std::mutex mutex;
    bool keeping = false;
    bool mixed = false;
    int channels = 0;
    std::uint32_t rate = 0;
    std::vector<std::int16_t> samples;
    // When each piece was handed, and where its samples begin.
    std::vector<std::pair<nivora::test::ServedAudio::Clock::time_point, std::size_t>> pieces;
};

Served& Shared()
{
    static Served served;
    return served;
}

// `bytes` of 16-bit samples, or of silence when `data` is null (a hole the
// server left in the stream, which the capture keeps as silence).
void Keep(const void* data, std::size_t bytes, int channels, std::uint32_t rate, bool sixteenBit)
{
    Served& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.keeping || bytes == 0)
        return;
    if (!sixteenBit || (s.channels != 0 && (s.channels != channels || s.rate != rate))) {
        s.mixed = true;
        return;
    }
    s.channels = channels;
    s.rate = rate;
    const std::size_t count = bytes / sizeof(std::int16_t);
    const std::size_t at = s.samples.size();
    s.pieces.emplace_back(nivora::test::ServedAudio::Clock::now(), at);
    s.samples.resize(at + count, 0);
    if (data)
        std::memcpy(s.samples.data() + at, data, count * sizeof(std::int16_t));
}

template <typename Call>
Call Next(const char* name)
{
    void* next = dlsym(RTLD_NEXT, name);
    if (!next)
        std::abort(); // the library the program links has no such call
    return reinterpret_cast<Call>(next);
}

// A PortAudio input's callback and what it was opened with, for the
// callback that stands before it. Never freed: a test program opens few.
struct Callback {
    PaStreamCallback* call;
    void* user;
    int channels;
    std::uint32_t rate;
    bool sixteenBit;
};

int KeepThenCall(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                 PaStreamCallbackFlags flags, void* user)
{
    const auto& c = *static_cast<const Callback*>(user);
    Keep(input, frames * static_cast<unsigned long>(c.channels) * sizeof(std::int16_t), c.channels, c.rate,
         c.sixteenBit);
    return c.call(input, output, frames, time, flags, c.user);
}

} // namespace

extern "C" int pa_stream_peek(pa_stream* stream, const void** data, std::size_t* bytes)
{
    static const auto next = Next<int (*)(pa_stream*, const void**, std::size_t*)>("pa_stream_peek");
    const int result = next(stream, data, bytes);
    if (result == 0 && *bytes > 0) {
        const pa_sample_spec* format = pa_stream_get_sample_spec(stream);
        Keep(*data, *bytes, format->channels, format->rate, format->format == PA_SAMPLE_S16LE);
    }
    return result;
}

extern "C" PaError Pa_OpenStream(PaStream** stream, const PaStreamParameters* in, const PaStreamParameters* out,
                                 double rate, unsigned long framesPerBuffer, PaStreamFlags flags,
                                 PaStreamCallback* call, void* user)
{
    static const auto next = Next<PaError (*)(PaStream**, const PaStreamParameters*, const PaStreamParameters*,
                                              double, unsigned long, PaStreamFlags, PaStreamCallback*, void*)>(
        "Pa_OpenStream");
    if (!in || !call)
        return next(stream, in, out, rate, framesPerBuffer, flags, call, user);
    static std::mutex mutex;
    static std::deque<Callback> callbacks;
    Callback* c;
    {
        std::lock_guard<std::mutex> lock(mutex);
        c = &callbacks.emplace_back(Callback{call, user, in->channelCount, static_cast<std::uint32_t>(rate),
                                             in->sampleFormat == paInt16});
    }
    return next(stream, in, out, rate, framesPerBuffer, flags, KeepThenCall, c);
}

namespace nivora::test {

ServedAudio::ServedAudio()
{
    Served& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.keeping = true;
    s.mixed = false;
    s.channels = 0;
    s.rate = 0;
    s.samples.clear();
    s.pieces.clear();
}

ServedAudio::~ServedAudio()
{
    Served& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.keeping = false;
    s.samples.clear();
    s.pieces.clear();
}

WavContents ServedAudio::Contents(Clock::time_point from, Clock::time_point to) const
{
    Served& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    WavContents served;
    if (s.mixed || s.channels == 0)
        return served;
    served.format = audio::AudioFormat{16, s.channels, s.rate};
    for (std::size_t i = 0; i < s.pieces.size(); ++i) {
        if (s.pieces[i].first < from || s.pieces[i].first >= to)
            continue;
        const std::size_t end = i + 1 < s.pieces.size() ? s.pieces[i + 1].second : s.samples.size();
        served.samples.insert(served.samples.end(), s.samples.begin() + static_cast<std::ptrdiff_t>(s.pieces[i].second),
                              s.samples.begin() + static_cast<std::ptrdiff_t>(end));
    }
    served.frames = static_cast<std::int64_t>(served.samples.size()) / s.channels;
    served.samples.resize(static_cast<std::size_t>(served.frames * s.channels));
    return served;
}

std::pair<double, double> ServedAudio::LeastLateness(Clock::time_point from, Clock::time_point to) const
{
    Served& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    double first = 1e300, last = 1e300;
    if (s.mixed || s.channels == 0 || s.pieces.empty())
        return {first, last};
    const Clock::time_point start = s.pieces.front().first;
    for (std::size_t i = 0; i < s.pieces.size(); ++i) {
        const std::size_t end = i + 1 < s.pieces.size() ? s.pieces[i + 1].second : s.samples.size();
        const double handed = double(end / static_cast<std::size_t>(s.channels)) / s.rate;
        const double after = std::chrono::duration<double>(s.pieces[i].first - start).count();
        const double lateness = after - handed;
        if (after < 1.0)
            first = std::min(first, lateness);
        if (s.pieces[i].first >= from && s.pieces[i].first < to)
            last = std::min(last, lateness);
    }
    return {first, last};
}

} // namespace nivora::test
