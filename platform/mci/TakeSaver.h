#pragma once
// Writes a take as a WAV file where the user asked, through libsndfile.
//
// The file is written beside its target under a hidden temporary name and
// renamed into place only when complete, so the target name never holds a
// partial file; on any failure the temporary file is removed and nothing is
// left behind. The take itself is only read.
//
// Up to the classic size limit the file is a plain PCM WAV with the 44-byte
// header (format tag 1); a larger take is written as RF64.
#include "platform/audio/TakeFile.h"

#include <cstdint>
#include <string>

namespace nivora::mci {

enum class WavContainer {
    Classic, // RIFF/WAVE, the 44-byte header, 32-bit sizes
    Rf64,    // RF64/WAVE, the 64-bit sizes in a ds64 chunk
};

// Classic when the 32-bit RIFF size can count this much data along with its
// pad byte and the rest of the 44-byte header; RF64 otherwise.
WavContainer ContainerFor(std::uint64_t dataBytes);

// Writes the first dataBytes of the take's PCM to the host path target, in
// ContainerFor(dataBytes). Returns false (with why) when the file cannot be
// written: a missing folder, no permission, a full disk, a folder where the
// file should go, no name.
bool SaveTakeAs(const audio::TakeFile& take, std::uint64_t dataBytes, const std::string& target,
                std::string& why);

// The same in the container given. Classic is refused (false, with why) for
// data it cannot describe; RF64 can hold any size.
bool SaveTakeAs(const audio::TakeFile& take, std::uint64_t dataBytes, const std::string& target,
                WavContainer container, std::string& why);

} // namespace nivora::mci
