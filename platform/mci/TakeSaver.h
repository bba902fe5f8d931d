#pragma once
// Writes a take as a WAV file where the user asked. Private to the platform:
// the program never includes it.
//
// A saved file never replaces a file of its name, and its name never holds a
// part of a file: the name is taken only once the whole file is on the disk,
// and only where nothing has it (platform/posix/Files.h). A taken name fails
// like any other unwritable path. On any failure nothing is left behind and
// the take is as it was, for another try.
//
// Up to the classic size limit the file is a plain PCM WAV in the take's own
// layout (WavLayout.h: RIFF, a 28-byte JUNK chunk, fmt, data at byte 80), so
// the take's bytes are the file's bytes:
//  - a finished take whose target folder is on the take's file system is
//    linked into place under its final name: constant time, no second copy;
//    the saved file and the take are then one file, which the device must
//    not write to again (TakeFile::Shared());
//  - otherwise the data is copied by the kernel (copy_file_range) beside the
//    target, then named.
// A larger take is written as RF64 through libsndfile.
//
// The saved file's mode is what a new file there gets: 0666 less the umask,
// never the take's private 0600.
#include "platform/audio/TakeFile.h"

#include <cstdint>
#include <string>

namespace nivora::mci {

enum class WavContainer {
    Classic, // RIFF/WAVE in the take's layout, 32-bit sizes
    Rf64,    // RF64/WAVE, the 64-bit sizes in a ds64 chunk
};

// Classic when the 32-bit RIFF size of the take's layout can count this much
// data along with its pad byte; RF64 otherwise.
WavContainer ContainerFor(std::uint64_t dataBytes);

// How a successful save put the file in place.
enum class SaveWay {
    Linked, // the take itself got the final name
    Copied, // a new file holds a copy of the take
};

// Saves a finished take: nothing records into it now. Linked when it can be
// (see above), copied otherwise. Returns false (with why) when the file
// cannot be written: a missing folder, no permission, a full disk, a folder
// or a file where the file should go, no name.
bool SaveFinishedTake(audio::TakeFile& take, const std::string& target, std::string& why,
                      SaveWay* way = nullptr);

// Copies the first dataBytes of the take's PCM to the host path target, in
// ContainerFor(dataBytes); the take may still be growing. Same failures.
bool SaveTakeAs(const audio::TakeFile& take, std::uint64_t dataBytes, const std::string& target,
                std::string& why);

// The same in the container given. Classic is refused (false, with why) for
// data it cannot describe; RF64 can hold any size.
bool SaveTakeAs(const audio::TakeFile& take, std::uint64_t dataBytes, const std::string& target,
                WavContainer container, std::string& why);

} // namespace nivora::mci
