#pragma once
// Writes a take as a WAV file where the user asked.
//
// The file is written beside its target under a hidden temporary name and
// renamed into place only when complete, so the target name never holds a
// partial file; on any failure the temporary file is removed and nothing is
// left behind. The take itself is only read.
//
// Up to the classic size limit the file is a plain PCM WAV with the 44-byte
// header; a larger take is written as RF64 (WavLayout.h).
#include "platform/audio/TakeFile.h"

#include <cstdint>
#include <string>

namespace nivora::mci {

// Writes the first dataBytes of the take's PCM to the host path target.
// Returns false (with why) when the file cannot be written: a missing folder,
// no permission, a full disk, a folder where the file should go, no name.
bool SaveTakeAs(const audio::TakeFile& take, std::uint64_t dataBytes, const std::string& target,
                std::string& why);

} // namespace nivora::mci
