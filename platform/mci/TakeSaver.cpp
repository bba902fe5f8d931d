#include "TakeSaver.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nivora::mci {

namespace {

constexpr std::uint64_t kMax32 = 0xFFFFFFFF;
// libsndfile's header of a classic WAV of 8- or 16-bit PCM in one or two
// channels: RIFF chunk header, "WAVE", 16-byte fmt chunk, data chunk header.
constexpr std::uint64_t kClassicHeaderBytes = 44;
// The PCM is read from the take and handed to libsndfile this much at a time.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

std::uint64_t Padded(std::uint64_t dataBytes)
{
    return dataBytes + (dataBytes & 1);
}

// True when the 32-bit RIFF size can count what follows it in a classic file:
// the rest of a header of headerBytes, the data and its pad byte.
bool FitsClassic(std::uint64_t headerBytes, std::uint64_t dataBytes)
{
    return headerBytes >= 8 && headerBytes - 8 + Padded(dataBytes) <= kMax32;
}

std::string Describe(const std::string& what, int code)
{
    return what + ": " + std::strerror(code);
}

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileCloser>;

// Reads exactly bytes at offset; false with errno set otherwise (EIO when the
// take is shorter than it said).
bool ReadAll(int fd, char* out, std::size_t bytes, std::uint64_t offset)
{
    while (bytes > 0) {
        const ssize_t n = pread(fd, out, bytes, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        out += n;
        bytes -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Creates a new, hidden file in folder; -1 (errno set) on failure.
int CreateBeside(const std::string& folder, std::string& path)
{
    static std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "/.nivora-save-%016llx.tmp",
                      static_cast<unsigned long long>(random()));
        path = folder + name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Writes the WAV file into fd, a new and empty file, through libsndfile.
// False with problem otherwise.
bool WriteWav(int fd, const audio::TakeFile& take, std::uint64_t dataBytes, WavContainer container,
              std::string& problem)
{
    const audio::AudioFormat& format = take.Format();
    const std::size_t frameBytes = format.BytesPerFrame();
    if (!audio::IsTakeLayout(format) || format.samplesPerSecond > INT_MAX / frameBytes) {
        problem = "the take's format has no WAV form";
        return false;
    }
    if (dataBytes % frameBytes != 0) { // sf_write_raw takes whole frames only
        problem = "the take's data does not end on a whole frame";
        return false;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(format.samplesPerSecond);
    info.channels = format.channels;
    info.format = (container == WavContainer::Classic ? SF_FORMAT_WAV : SF_FORMAT_RF64)
        | (format.bitsPerSample == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    Sndfile file(sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE));
    if (!file) {
        problem = sf_strerror(nullptr);
        return false;
    }
    // libsndfile writes its header when it opens the file: the data starts here.
    const off_t headerBytes = lseek(fd, 0, SEEK_CUR);
    if (headerBytes < 0) {
        problem = std::strerror(errno);
        return false;
    }
    if (container == WavContainer::Classic && !FitsClassic(static_cast<std::uint64_t>(headerBytes), dataBytes)) {
        problem = "libsndfile's " + std::to_string(headerBytes) + "-byte header leaves no room in a classic WAV for "
            + std::to_string(dataBytes) + " bytes";
        return false;
    }

    std::vector<char> buffer(kChunkBytes - kChunkBytes % frameBytes);
    for (std::uint64_t done = 0; done < dataBytes;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(dataBytes - done, buffer.size()));
        if (!ReadAll(take.Descriptor(), buffer.data(), want, audio::TakeFile::DataOffset() + done)) {
            problem = Describe("cannot read the take " + take.Path(), errno);
            return false;
        }
        errno = 0;
        const sf_count_t wrote = sf_write_raw(file.get(), buffer.data(), static_cast<sf_count_t>(want));
        if (wrote != static_cast<sf_count_t>(want)) { // a short write: the disk is full
            problem = errno ? std::strerror(errno) : sf_strerror(file.get());
            return false;
        }
        done += want;
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
        problem = sf_strerror(file.get());
        return false;
    }
    errno = 0;
    if (const int code = sf_close(file.release()); code != 0) {
        problem = sf_error_number(code);
        return false;
    }
    // sf_close reports no failure to write what it writes last (the pad byte
    // of odd data, the final header), so the file must be seen whole.
    const int closeErrno = errno;
    struct stat written{};
    if (fstat(fd, &written) != 0) {
        problem = std::strerror(errno);
        return false;
    }
    const std::uint64_t expected = static_cast<std::uint64_t>(headerBytes) + Padded(dataBytes);
    if (static_cast<std::uint64_t>(written.st_size) != expected) {
        problem = closeErrno ? std::strerror(closeErrno)
                             : "the file came out " + std::to_string(written.st_size) + " bytes long instead of "
                + std::to_string(expected);
        return false;
    }
    return true;
}

void SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

// Splits target into its folder and checks it names a file that may be
// (re)placed. False (with why) otherwise.
bool CheckTarget(const std::string& target, std::string& folder, std::string& why)
{
    const std::size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        why = "\"" + target + "\" names no file";
        return false;
    }
    folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    struct stat info{};
    if (stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        why = "\"" + target + "\" is a folder";
        return false;
    }
    return true;
}

} // namespace

WavContainer ContainerFor(std::uint64_t dataBytes)
{
    return FitsClassic(kClassicHeaderBytes, dataBytes) ? WavContainer::Classic : WavContainer::Rf64;
}

bool SaveTakeAs(const audio::TakeFile& take, std::uint64_t dataBytes, const std::string& target,
                std::string& why)
{
    return SaveTakeAs(take, dataBytes, target, ContainerFor(dataBytes), why);
}

bool SaveTakeAs(const audio::TakeFile& take, std::uint64_t dataBytes, const std::string& target,
                WavContainer container, std::string& why)
{
    std::string folder;
    if (!CheckTarget(target, folder, why))
        return false;
    if (container == WavContainer::Classic && ContainerFor(dataBytes) != WavContainer::Classic) {
        why = "cannot write " + target + ": " + std::to_string(dataBytes) + " bytes of data do not fit a classic WAV";
        return false;
    }
    std::string temporary;
    const int fd = CreateBeside(folder, temporary);
    if (fd < 0) {
        why = Describe("cannot create a file in " + folder, errno);
        return false;
    }
    std::string problem;
    bool written = WriteWav(fd, take, dataBytes, container, problem);
    // On the disk before it takes the final name: after a power cut the name
    // holds the whole take or the old file, never an empty one. This is also
    // where a disk that took the data into its cache reports a late failure.
    if (written && fdatasync(fd) != 0) {
        written = false;
        problem = std::strerror(errno);
    }
    if (close(fd) != 0 && written) {
        written = false;
        problem = std::strerror(errno);
    }
    if (written && rename(temporary.c_str(), target.c_str()) != 0) {
        written = false;
        problem = std::strerror(errno);
    }
    if (written)
        SyncFolder(folder); // the new name itself; the save has succeeded either way
    if (!written) {
        unlink(temporary.c_str());
        why = "cannot write " + target + ": " + problem;
    }
    return written;
}

} // namespace nivora::mci
