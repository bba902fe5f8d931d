#pragma once
// Reading and judging WAV files in tests, through libsndfile (an independent
// reader, so a header we get wrong shows) and through the raw header bytes.
#include "platform/audio/AudioFormat.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace nivora::test {

struct WavContents {
    int libsndfileFormat = 0; // SF_FORMAT_* of container | subtype
    audio::AudioFormat format;
    std::int64_t frames = 0;
    std::vector<int> samples; // interleaved, as stored: 0..255 for 8 bit, signed for 16 bit
};

inline std::optional<WavContents> ReadWav(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return std::nullopt;
    WavContents wav;
    wav.libsndfileFormat = info.format;
    wav.format.channels = info.channels;
    wav.format.samplesPerSecond = static_cast<std::uint32_t>(info.samplerate);
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    wav.format.bitsPerSample = subtype == SF_FORMAT_PCM_U8 ? 8 : subtype == SF_FORMAT_PCM_16 ? 16 : 0;
    wav.frames = info.frames;
    std::vector<short> raw(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_short(file, raw.data(), info.frames);
    sf_close(file);
    if (got != info.frames)
        return std::nullopt;
    wav.samples.reserve(raw.size());
    for (const short s : raw) // libsndfile scales 8-bit data to the top byte of a short
        wav.samples.push_back(wav.format.bitsPerSample == 8 ? (s >> 8) + 128 : s);
    return wav;
}

inline std::vector<unsigned char> ReadBytes(const std::string& path, std::size_t count)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes(count);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

inline std::uint32_t Le32(const std::vector<unsigned char>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

inline std::uint16_t Le16(const std::vector<unsigned char>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// The frequency of a tone in one channel, from its zero crossings.
inline double ToneFrequency(const WavContents& wav, int channel, std::int64_t from, std::int64_t to)
{
    const int centre = wav.format.bitsPerSample == 8 ? 128 : 0;
    int crossings = 0;
    bool above = false;
    std::int64_t first = -1, last = -1;
    for (std::int64_t i = from; i < to; ++i) {
        const bool now = wav.samples[static_cast<std::size_t>(i * wav.format.channels + channel)] > centre;
        if (i > from && now && !above) {
            if (first < 0)
                first = i;
            last = i;
            ++crossings;
        }
        above = now;
    }
    if (crossings < 2)
        return 0;
    return (crossings - 1) * double(wav.format.samplesPerSecond) / double(last - first);
}

// A 1 kHz tone's pitch in one channel of [from, to): the median of its 10 ms
// windows that hold the tone. Windows of silence (a player that stumbled,
// a server that was gone) hold no pitch, and a window a gap cuts in two
// cannot move the median, so the figure judges the rate the take was made
// at, whatever the sound reaching the server missed. 0 with no tone at all.
inline double TonePitch(const WavContents& wav, int channel, std::int64_t from, std::int64_t to);

// Samples of one channel in [from, to) that stand in runs of silence: at
// least 12 in a row within 3 % of full scale of the centre. A tone at half
// scale is that quiet for at most one sample at each crossing, so only a
// gap in it counts. Also counts the runs.
struct Silence {
    std::int64_t samples = 0;
    std::int64_t runs = 0;
    std::int64_t longestAt = -1; // where the longest run begins
    std::int64_t longest = 0;
    double Seconds(const WavContents& wav) const { return double(samples) / wav.format.samplesPerSecond; }
};
inline Silence SilenceIn(const WavContents& wav, int channel, std::int64_t from, std::int64_t to)
{
    constexpr std::int64_t kRun = 12;
    const int centre = wav.format.bitsPerSample == 8 ? 128 : 0;
    const int quiet = wav.format.bitsPerSample == 8 ? 3 : 983;
    Silence silence;
    std::int64_t run = 0;
    const auto endRun = [&](std::int64_t i) {
        if (run >= kRun) {
            silence.samples += run;
            ++silence.runs;
            if (run > silence.longest) {
                silence.longest = run;
                silence.longestAt = i - run;
            }
        }
        run = 0;
    };
    for (std::int64_t i = from; i < to; ++i) {
        const int v = wav.samples[static_cast<std::size_t>(i * wav.format.channels + channel)] - centre;
        if (v >= -quiet && v <= quiet)
            ++run;
        else
            endRun(i);
    }
    endRun(to);
    return silence;
}

// A raw recording of s16le samples (pacat's), as a take to judge beside one.
inline WavContents RawS16(const std::string& path, int channels, std::uint32_t rate)
{
    WavContents raw;
    raw.format = audio::AudioFormat{16, channels, rate};
    std::ifstream in(path, std::ios::binary);
    for (std::int16_t s; in.read(reinterpret_cast<char*>(&s), 2);)
        raw.samples.push_back(s);
    raw.frames = static_cast<std::int64_t>(raw.samples.size()) / channels;
    raw.samples.resize(static_cast<std::size_t>(raw.frames * channels));
    return raw;
}

// Root mean square of one channel around its centre, as a fraction of full scale.
inline double Level(const WavContents& wav, int channel, std::int64_t from, std::int64_t to)
{
    const double centre = wav.format.bitsPerSample == 8 ? 128 : 0;
    const double full = wav.format.bitsPerSample == 8 ? 128 : 32768;
    double sum = 0;
    for (std::int64_t i = from; i < to; ++i) {
        const double v = (wav.samples[static_cast<std::size_t>(i * wav.format.channels + channel)] - centre) / full;
        sum += v * v;
    }
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

inline double TonePitch(const WavContents& wav, int channel, std::int64_t from, std::int64_t to)
{
    const std::int64_t window = wav.format.samplesPerSecond / 100;
    std::vector<double> pitches;
    for (std::int64_t at = from; window > 0 && at + window <= to; at += window) {
        const double pitch = ToneFrequency(wav, channel, at, at + window);
        if (Level(wav, channel, at, at + window) > 0.2 && std::abs(pitch - 1000) < 100)
            pitches.push_back(pitch);
    }
    if (pitches.empty())
        return 0;
    const auto middle = pitches.begin() + static_cast<std::ptrdiff_t>(pitches.size() / 2);
    std::nth_element(pitches.begin(), middle, pitches.end());
    return *middle;
}

// Index of the first frame where the frame counter does not follow on from
// the frame before it (-1: it counts without a gap from `start`).
inline std::int64_t FirstCounterBreak(const WavContents& wav, std::uint32_t start)
{
    const std::uint32_t mask = wav.format.bitsPerSample == 8 ? 0xFF : 0xFFFF;
    for (std::int64_t i = 0; i < wav.frames; ++i) {
        const std::uint32_t expected = (start + static_cast<std::uint32_t>(i)) & mask;
        for (int c = 0; c < wav.format.channels; ++c) {
            const auto v = static_cast<std::uint32_t>(wav.samples[static_cast<std::size_t>(i * wav.format.channels + c)]) & mask;
            if (v != expected)
                return i;
        }
    }
    return -1;
}

} // namespace nivora::test
