#pragma once
// Byte layouts of the WAV headers a take is written with.
//
//  - Classic: the 44-byte RIFF/WAVE header, format tag 1 (PCM), for data that
//    fits the 32-bit size fields.
//  - RF64: the 80-byte header with a ds64 chunk holding the 64-bit sizes, for
//    anything larger.
//  - Growing: the 80-byte header of a take still being recorded. While the data
//    fits, it is a RIFF file whose JUNK chunk keeps room for a ds64 chunk; once
//    it outgrows the 32-bit fields the same bytes become an RF64 header, so the
//    file never needs to move its data and stays readable at every size.
//
// A data chunk of odd length is followed by one pad byte, and the sizes above
// count it, as RIFF requires.
#include "platform/audio/AudioFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace nivora::audio {

inline constexpr std::size_t kClassicHeaderBytes = 44;
inline constexpr std::size_t kRf64HeaderBytes = 80;
inline constexpr std::size_t kGrowingHeaderBytes = 80;

using ClassicHeader = std::array<std::byte, kClassicHeaderBytes>;
using Rf64Header = std::array<std::byte, kRf64HeaderBytes>;

// True when a classic header can describe this much data.
bool FitsClassicWav(std::uint64_t dataBytes);

ClassicHeader MakeClassicHeader(const AudioFormat& format, std::uint64_t dataBytes);
Rf64Header MakeRf64Header(const AudioFormat& format, std::uint64_t dataBytes);
Rf64Header MakeGrowingHeader(const AudioFormat& format, std::uint64_t dataBytes);

} // namespace nivora::audio
