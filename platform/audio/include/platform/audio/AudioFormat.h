#pragma once
// The shape of the PCM a take is recorded in. 8-bit samples are unsigned (128 is
// silence), 16-bit samples are signed little-endian, frames are interleaved.
#include <cstddef>
#include <cstdint>

namespace nivora::audio {

struct AudioFormat {
    int bitsPerSample = 8;
    int channels = 1;
    std::uint32_t samplesPerSecond = 11025;

    std::size_t BytesPerSample() const { return static_cast<std::size_t>(bitsPerSample / 8); }
    std::size_t BytesPerFrame() const { return BytesPerSample() * static_cast<std::size_t>(channels); }
    std::uint64_t BytesPerSecond() const { return BytesPerFrame() * std::uint64_t{samplesPerSecond}; }

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// True for the layouts a take can hold: 8 or 16 bits, 1 or 2 channels and a
// positive rate. Whether an input can capture it is the input's own question.
inline bool IsTakeLayout(const AudioFormat& format)
{
    return (format.bitsPerSample == 8 || format.bitsPerSample == 16)
        && (format.channels == 1 || format.channels == 2)
        && format.samplesPerSecond > 0;
}

// The byte that is silence in this format.
inline std::byte SilenceByte(const AudioFormat& format)
{
    return format.bitsPerSample == 8 ? std::byte{0x80} : std::byte{0x00};
}

} // namespace nivora::audio
