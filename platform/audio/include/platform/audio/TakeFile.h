#pragma once
// The temporary WAV file a take is recorded into, under the cache folder.
//
// One writer thread appends PCM and brings the header up to date; any thread
// may read DataBytes() and copy the data that far (pread, copy_file_range on
// Descriptor()) while the writer goes on. The header uses the growing layout
// of WavLayout.h, so whatever the header last said is a playable file even if
// the process is killed. The take's name is removed when the TakeFile is
// destroyed; a name a save linked to the same file stays.
#include "platform/audio/AudioFormat.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace nivora::audio {

class TakeFile {
public:
    // Creates an empty take in the cache folder. On failure returns null and
    // sets why.
    static std::unique_ptr<TakeFile> Create(const AudioFormat& format, std::string& why);

    // A take whose process was killed stays in the cache folder as the only
    // copy of that recording, so it is kept for kOrphanKeepSeconds after it
    // was last written; one that holds no audio goes at once. Takes of live
    // processes are never touched. Create() calls this; returns how many
    // files were removed.
    static constexpr std::int64_t kOrphanKeepSeconds = 30 * 24 * 3600;
    static std::size_t RemoveOrphanedTakes();
    ~TakeFile();
    TakeFile(const TakeFile&) = delete;
    TakeFile& operator=(const TakeFile&) = delete;

    const AudioFormat& Format() const { return format_; }
    const std::string& Path() const { return path_; }
    int Descriptor() const { return fd_; }
    static constexpr std::uint64_t DataOffset() { return 80; }

    // Writer thread. Appends whole frames; false when the disk refuses them.
    // Then the take keeps every whole frame that reached the disk, this call's
    // included, and LastError() says why.
    bool Append(const std::byte* data, std::size_t frames);
    // Writer thread. Appends frames of silence.
    bool AppendSilence(std::size_t frames);
    // Writer thread. Writes the header for the data appended so far.
    bool UpdateHeader();

    // Controlling thread, while nothing records into the take: makes the file
    // a finished WAV file of the data so far (the header, the pad byte of odd
    // data, nothing past it). Appending later overwrites the pad byte.
    // False, with LastError(), when the disk refuses.
    bool Finish();

    // Any thread: true when the file has another name besides the take's (a
    // save linked it into place). The saved file and the take are then one
    // file, so nothing may write to it again: the device records on in a
    // copy (CopyOf).
    bool Shared() const;

    // A new take in the cache folder holding what `take` holds, the data
    // copied by the kernel. Null (with why) on failure; `take` is untouched.
    static std::unique_ptr<TakeFile> CopyOf(const TakeFile& take, std::string& why);

    // Tests only: a take of dataBytes of silence in a 16-bit format (whose
    // silence is zero bytes) that takes no disk space, the data a hole in the
    // file: the sizes past 4 GiB that no test can afford to write.
    static std::unique_ptr<TakeFile> CreateSparseForTesting(const AudioFormat& format, std::uint64_t dataBytes,
                                                            std::string& why);

    // Any thread: bytes of whole frames appended so far.
    std::uint64_t DataBytes() const { return dataBytes_.load(std::memory_order_acquire); }
    std::uint64_t Frames() const { return DataBytes() / format_.BytesPerFrame(); }
    std::string LastError() const;

private:
    TakeFile(const AudioFormat& format, std::string path, int fd);
    // Writes until done or refused; returns the bytes written.
    std::size_t WriteAt(const std::byte* data, std::size_t bytes, std::uint64_t offset);

    AudioFormat format_;
    std::string path_;
    int fd_;
    std::atomic<std::uint64_t> dataBytes_{0};
    std::atomic<int> lastErrno_{0};
};

} // namespace nivora::audio
