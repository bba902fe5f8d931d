#pragma once
// The temporary WAV file a take is recorded into, under the cache folder.
//
// One writer thread appends PCM and brings the header up to date; any thread
// may read DataBytes() and copy the data that far (pread, copy_file_range on
// Descriptor()) while the writer goes on. The header uses the growing layout
// of WavLayout.h, so whatever the header last said is a playable file even if
// the process is killed. The take's name is removed when the TakeFile is
// destroyed; a name a save linked to the same file stays.
//
// A TakeFile holds an exclusive flock on its file for as long as it lives
// (and, once let go of with LeaveInCache, for as long as its process does):
// that lock, not a process id the system may reuse, is what tells a take in
// use from one whose process has ended. A take gets its name in the cache
// folder only once it is locked and has a header.
#include "platform/audio/AudioFormat.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace nivora::audio {

class TakeFile {
public:
    // Creates an empty take in the cache folder. On failure returns null and
    // sets why.
    static std::unique_ptr<TakeFile> Create(const AudioFormat& format, std::string& why);

    // A take whose process was killed stays in the cache folder as the only
    // copy of that recording (start-up recovery tries to save it), so it is
    // kept for kOrphanKeepSeconds after it was last written; one that holds
    // no audio goes at once, and so does the cache's name of one that a save
    // linked into place (the saved file is that take). Takes locked by a
    // live TakeFile, in any process, are never touched. Create() calls this;
    // returns how many files were removed.
    static constexpr std::int64_t kOrphanKeepSeconds = 30 * 24 * 3600;
    static std::size_t RemoveOrphanedTakes();

    // The takes in the cache folder that no live process holds and that hold
    // audio, each now locked by the TakeFile returned for it: its format as
    // its header says, its data every whole frame that reached the disk (the
    // header may lag it). Destroying one removes the take; LeaveInCache keeps
    // it for a later try. Files the header of which cannot be read are left
    // alone. Any thread.
    static std::vector<std::unique_ptr<TakeFile>> ClaimOrphanedTakes();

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
    // Writer thread. Appends frames of silence; a long run of it in a format
    // whose silence is zero bytes is a hole in the file, which takes no disk
    // space.
    bool AppendSilence(std::size_t frames);
    // Writer thread. Writes the header for the data appended so far.
    bool UpdateHeader();

    // Controlling thread, while nothing records into the take: makes the file
    // a finished WAV file of the data so far (the header, the pad byte of odd
    // data, nothing past it). Appending later overwrites the pad byte.
    // False, with LastError(), when the disk refuses.
    bool Finish();

    // Controlling thread, while nothing records into the take: the take ends
    // after `frames` frames (a take that was due to end before all it holds),
    // its header and the file cut to them. A take no longer than that stays
    // as it is. False, with LastError(), when the disk refuses.
    bool CutTo(std::uint64_t frames);

    // Controlling thread, while the take holds no audio, nothing records
    // into it and no save has linked it: the take is for `format` from now
    // on. False (the take as it was) otherwise or when the disk refuses.
    bool Reformat(const AudioFormat& format);

    // The take is not removed when this object goes: it stays in the cache
    // folder, locked until the process ends. Only its name in the cache goes
    // when a save linked the file into place, so deleting the saved file
    // frees its space at once.
    void LeaveInCache();

    // When the take's file was last written: for a claimed orphan, as it was
    // found. RestoreLastWritten puts that time back after a failed try wrote
    // to the file, so the take keeps its name's moment and its age.
    const timespec& LastWritten() const { return lastWritten_; }
    void RestoreLastWritten();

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
    static std::unique_ptr<TakeFile> Claim(int& fd, const std::string& path, const struct stat& info);
    // Writes until done or refused; returns the bytes written.
    std::size_t WriteAt(const std::byte* data, std::size_t bytes, std::uint64_t offset);

    AudioFormat format_;
    std::string path_;
    int fd_;
    std::atomic<std::uint64_t> dataBytes_{0};
    std::atomic<int> lastErrno_{0};
    bool leftInCache_ = false;
    timespec lastWritten_{};
};

} // namespace nivora::audio
