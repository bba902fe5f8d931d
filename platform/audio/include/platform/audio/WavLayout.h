#pragma once
// Byte layouts of the header of a take file (TakeFile.h), which is rewritten in
// place as the take grows. Up to the RIFF limit a saved WAV file is the take's
// own bytes, header included; past it libsndfile writes the saved file
// (platform/mci/TakeSaver.h).
//
//  - Growing: the 80-byte header of a take still being recorded. While the data
//    fits, it is a RIFF file whose JUNK chunk keeps room for a ds64 chunk; once
//    it outgrows the 32-bit fields the same bytes become the RF64 header below,
//    so the file never needs to move its data and stays readable at every size.
//  - RF64: the 80-byte header with a ds64 chunk holding the 64-bit sizes, the
//    form the growing header takes past the 32-bit fields.
//
// A data chunk of odd length is followed by one pad byte, and the sizes above
// count it, as RIFF requires.
#include "platform/audio/AudioFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace nivora::audio {

inline constexpr std::size_t kRf64HeaderBytes = 80;
inline constexpr std::size_t kGrowingHeaderBytes = 80;

using Rf64Header = std::array<std::byte, kRf64HeaderBytes>;

Rf64Header MakeRf64Header(const AudioFormat& format, std::uint64_t dataBytes);
Rf64Header MakeGrowingHeader(const AudioFormat& format, std::uint64_t dataBytes);
// True while the growing header for this much data is still a RIFF header,
// that is while its 32-bit sizes can count the data and its pad byte.
bool GrowingHeaderIsRiff(std::uint64_t dataBytes);

// What a growing (or RF64) header written by MakeGrowingHeader says: the
// format, and the data it covers. Nothing for bytes that are not such a
// header, or whose format a take cannot hold.
struct GrowingHeaderFacts {
    AudioFormat format;
    std::uint64_t dataBytes = 0;
};
std::optional<GrowingHeaderFacts> ReadGrowingHeader(const Rf64Header& header);

} // namespace nivora::audio
