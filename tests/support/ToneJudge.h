#pragma once
// Judging the 1 kHz tone a test plays through a sound server by what the
// server really carried: what it handed the capture (ServedAudio).
#include "tests/support/PacatPlayer.h"
#include "tests/support/WavCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace nivora::test {

// The counter's left and right samples for its value `frame` (WriteRaw).
inline std::pair<std::int16_t, std::int16_t> CounterSamples(std::int64_t frame)
{
    return {static_cast<std::int16_t>(static_cast<std::uint16_t>(frame & 0xFFFF)), static_cast<std::int16_t>(frame >> 16)};
}

// Writes raw s16le stereo 48 kHz: a 1 kHz tone at half scale, or a frame
// counter: frame i holds i + 1, its low 16 bits on the left and the rest on
// the right, so every frame names its place in the file and no frame of it
// is silence.
enum class Raw { Tone, Counter };

void WriteRaw(const std::string& path, int seconds, Raw kind)
{
    std::vector<std::int16_t> samples;
    for (int i = 0; i < seconds * 48000; ++i) {
        if (kind == Raw::Tone) {
            const auto v = static_cast<std::int16_t>(std::lround(16383 * std::sin(2 * M_PI * 1000 * i / 48000.0)));
            samples.push_back(v);
            samples.push_back(v);
        } else {
            const auto [left, right] = CounterSamples(i + 1);
            samples.push_back(left);
            samples.push_back(right);
        }
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

void WriteTone(const std::string& path, int seconds)
{
    WriteRaw(path, seconds, Raw::Tone);
}

// Records what the null sink plays beside the device, as a reference for
// what the server gave its recorders. It records the sink's monitor by
// name, not the default source, so an input pulled out or suspended under
// the device's take leaves the reference as it was.
class SinkReference : public Pacat {
public:
    explicit SinkReference(const std::string& rawFile)
        : Pacat("--record", rawFile, rawFile + ".log", "--device=nullsink.monitor") {}
};

// Share of 10 ms windows in [from, to) that hold the 1 kHz tone.
double ToneShare(const WavContents& wav, std::int64_t from, std::int64_t to)
{
    constexpr std::int64_t kWindow = 480;
    std::int64_t windows = 0, tone = 0;
    for (std::int64_t at = from; at + kWindow <= to; at += kWindow, ++windows) {
        if (Level(wav, 0, at, at + kWindow) > 0.2
            && std::abs(ToneFrequency(wav, 0, at, at + kWindow) - 1000) < 100)
            ++tone;
    }
    return windows ? double(tone) / double(windows) : 0;
}

// The first and one past the last frame of a channel that is not silence.
std::pair<std::int64_t, std::int64_t> Sounding(const WavContents& wav, int channel)
{
    const auto loud = [&](std::int64_t i) {
        return std::abs(wav.samples[static_cast<std::size_t>(i * wav.format.channels + channel)]) > 983;
    };
    std::int64_t first = 0, last = wav.frames;
    while (first < last && !loud(first))
        ++first;
    while (last > first && !loud(last - 1))
        --last;
    return {first, last};
}

// Where the judged span of a take ends, when its stop said it kept up to
// `toldSeconds` of silence for time the server never gave it (a graph that
// stood still, a restart, a move): the take keeps its length with that
// silence at its end, so a silent run ending the take and no longer than
// that is what the stop told, not a gap of the capture. Silence anywhere
// else, or a longer run, is judged as before.
inline std::int64_t BeforeToldSilence(const WavContents& take, int channel, std::int64_t to, double toldSeconds)
{
    std::int64_t start = to;
    while (start > 0 && take.samples[static_cast<std::size_t>((start - 1) * take.format.channels + channel)] == 0)
        --start;
    if (start < to && double(to - start) <= toldSeconds * take.format.samplesPerSecond) {
        std::printf("note: the take ends in %.4f s of the silence its stop told of\n",
                    double(to - start) / take.format.samplesPerSecond);
        return start;
    }
    return to;
}

// The tone in [from, to) of a take, judged by what the server carried:
// `carried` holds the same source as the server handed it to the capture
// (ServedAudio) over a span that holds [from, to). On a busy machine
// the player or the server's graph stumbles now and then and leaves gaps in
// what it gives; a gap is the capture's only where what was carried has
// none. So the take is silent no longer than the carried audio was while it
// held the player (a millisecond more for each of its gaps, for their
// edges), and the tone it holds has the tone's pitch.
void ExpectTheToneTheServerCarried(const WavContents& take, int channel, std::int64_t from, std::int64_t to,
                                   const WavContents& carried, const std::string& what)
{
    ASSERT_LT(from, to) << what << ": nothing of the take to judge";
    ASSERT_GT(carried.frames, 0) << what << ": the server carried nothing to judge the take by";
    const int carriedChannel = std::min(channel, carried.format.channels - 1);
    const auto [heardFrom, heardTo] = Sounding(carried, carriedChannel);
    ASSERT_GT(heardTo - heardFrom, std::int64_t(carried.format.samplesPerSecond))
        << what << ": the server carried less than a second of the player";
    const auto gaps = SilenceIn(carried, carriedChannel, heardFrom, heardTo);
    const auto taken = SilenceIn(take, channel, from, to);
    if (gaps.runs > 0 || taken.runs > 0)
        std::printf("note: %s: the server carried %.4f s of silence in %lld gaps, the take holds %.4f s in %lld\n",
                    what.c_str(), gaps.Seconds(carried), static_cast<long long>(gaps.runs), taken.Seconds(take),
                    static_cast<long long>(taken.runs));
    EXPECT_LE(taken.Seconds(take), gaps.Seconds(carried) + 0.001 * double(gaps.runs + 2))
        << what << ": the take is silent for " << taken.Seconds(take) << " s in " << taken.runs
        << " gaps (the longest " << double(taken.longest) / take.format.samplesPerSecond << " s at "
        << double(taken.longestAt) / take.format.samplesPerSecond << " s into the take, judged from "
        << double(from) / take.format.samplesPerSecond << " s to " << double(to) / take.format.samplesPerSecond
        << " s), where the server carried " << gaps.Seconds(carried) << " s of silence in " << gaps.runs
        << " gaps over " << double(heardTo - heardFrom) / carried.format.samplesPerSecond << " s";
    EXPECT_NEAR(TonePitch(take, channel, from, to), 1000.0, 5.0) << what << ": not the tone's pitch";
}

} // namespace nivora::test
