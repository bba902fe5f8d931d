#pragma once
// Reading and judging WAV files in tests, through libsndfile (an independent
// reader, so a header we get wrong shows) and through the raw header bytes.
#include "platform/audio/AudioFormat.h"

#include <sndfile.h>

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
