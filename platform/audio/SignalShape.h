#pragma once
// What the signal input plays: a known waveform, at a chosen pace, offering a
// chosen set of formats. Plain data; see SignalInput.h and InputChoice.h.
#include "platform/audio/AudioFormat.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace nivora::audio {

struct SignalShape {
    enum class Waveform {
        Sine,         // a sine of `frequency` Hz at half of full scale, every channel alike
        FrameCounter, // every sample holds the frame's index modulo 2^bits (unsigned
                      // pattern), so a lost or repeated frame shows as a jump
    };
    enum class Pace {
        RealTime, // frames come as the clock passes, in blocks of `blockFrames`
        Fast,     // as fast as the writer takes them; never loses a frame
        Flood,    // as fast as possible without waiting for room: what does not
                  // fit in the ring is lost
    };

    Waveform waveform = Waveform::Sine;
    double frequency = 1000.0;
    Pace pace = Pace::RealTime;
    std::size_t blockFrames = 480;

    // The formats the input accepts. An empty list accepts every value.
    std::vector<int> bits{8, 16};
    std::vector<int> channels{1, 2};
    std::vector<std::uint32_t> rates{8000, 11025, 16000, 22050, 32000, 44100, 48000};

    // The input goes away after delivering this many frames of one capture.
    std::optional<std::uint64_t> endAfterFrames;
    // Frames a Flood input delivers in all before it ends.
    std::uint64_t floodFrames = 0;

    bool Accepts(const AudioFormat& format) const;
};

// Writes `frames` frames of the signal, the first having index `firstFrame`,
// into out (frames * format.BytesPerFrame() bytes). Also used by tests to
// predict what a take must hold.
void RenderSignal(const SignalShape& shape, const AudioFormat& format, std::uint64_t firstFrame,
                  std::size_t frames, std::byte* out);

} // namespace nivora::audio
