#include "TakeSaver.h"

#include "platform/audio/WavLayout.h"
#include "platform/posix/Files.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nivora::mci {

namespace {

// The take's own layout: its data begins after the 80-byte header.
constexpr std::uint64_t kTakeHeaderBytes = audio::TakeFile::DataOffset();
// The PCM is read from the take and handed to libsndfile this much at a time:
// large enough that the disk, not the calls, sets the pace, small enough that
// a copied save weighs little more than a linked one.
constexpr std::size_t kChunkBytes = std::size_t{256} << 10;

std::uint64_t Padded(std::uint64_t dataBytes)
{
    return dataBytes + (dataBytes & 1);
}

std::string Describe(const std::string& what, int code)
{
    return what + ": " + std::strerror(code);
}

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileCloser>;

// Writes the RF64 file into fd, a new and empty file, through libsndfile.
// False with problem otherwise.
bool WriteRf64(int fd, const audio::TakeFile& take, std::uint64_t dataBytes, std::string& problem)
{
    const audio::AudioFormat& format = take.Format();
    const std::size_t frameBytes = format.BytesPerFrame();
    SF_INFO info{};
    info.samplerate = static_cast<int>(format.samplesPerSecond);
    info.channels = format.channels;
    info.format = SF_FORMAT_RF64 | (format.bitsPerSample == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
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
    std::vector<char> buffer(kChunkBytes - kChunkBytes % frameBytes);
    for (std::uint64_t done = 0; done < dataBytes;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(dataBytes - done, buffer.size()));
        if (const int code = posix::PReadAll(take.Descriptor(), buffer.data(), want, kTakeHeaderBytes + done)) {
            problem = Describe("cannot read the take " + take.Path(), code);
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

// Writes the classic file into fd, a new and empty file: the take's layout
// with its header for dataBytes, the data copied by the kernel, the pad byte.
bool WriteClassic(int fd, const audio::TakeFile& take, std::uint64_t dataBytes, std::string& problem)
{
    const auto header = audio::MakeGrowingHeader(take.Format(), dataBytes);
    if (const int code = posix::PWriteAll(fd, header.data(), header.size(), 0)) {
        problem = std::strerror(code);
        return false;
    }
    if (const int code = posix::CopyBytes(take.Descriptor(), kTakeHeaderBytes, fd, kTakeHeaderBytes, dataBytes)) {
        problem = std::strerror(code);
        return false;
    }
    const char pad = 0;
    if (dataBytes & 1) {
        if (const int code = posix::PWriteAll(fd, &pad, 1, kTakeHeaderBytes + dataBytes)) {
            problem = std::strerror(code);
            return false;
        }
    }
    return true;
}

// The take's format has a WAV form, dataBytes are whole frames and the take
// holds them. False with problem otherwise.
bool CheckTake(const audio::TakeFile& take, std::uint64_t dataBytes, std::string& problem)
{
    const audio::AudioFormat& format = take.Format();
    const std::size_t frameBytes = format.BytesPerFrame();
    if (!audio::IsTakeLayout(format) || format.samplesPerSecond > INT_MAX / frameBytes) {
        problem = "the take's format has no WAV form";
        return false;
    }
    if (dataBytes % frameBytes != 0) {
        problem = "the take's data does not end on a whole frame";
        return false;
    }
    struct stat info{};
    if (fstat(take.Descriptor(), &info) != 0) {
        problem = Describe("cannot read the take " + take.Path(), errno);
        return false;
    }
    if (static_cast<std::uint64_t>(info.st_size) < kTakeHeaderBytes + dataBytes) {
        problem = "cannot read the take " + take.Path() + ": it holds " + std::to_string(info.st_size)
            + " bytes, not the " + std::to_string(dataBytes) + " bytes of data asked for";
        return false;
    }
    return true;
}

// Splits target into its folder and checks it names a file that may be
// placed. False (with why) otherwise.
bool CheckTarget(const std::string& target, std::string& folder, std::string& why)
{
    const std::size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        why = "\"" + target + "\" names no file";
        return false;
    }
    folder = posix::FolderOf(target);
    struct stat info{};
    if (stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        why = "\"" + target + "\" is a folder";
        return false;
    }
    return true;
}

// The errors of link(2) that say this file system or mount cannot link
// here, where a copy still can.
bool CannotLinkHere(int code)
{
    return code == EXDEV || code == EPERM || code == EMLINK || code == EOPNOTSUPP;
}

bool SameFileSystem(const audio::TakeFile& take, const std::string& folder)
{
    struct stat taken{}, there{};
    return fstat(take.Descriptor(), &taken) == 0 && stat(folder.c_str(), &there) == 0 && taken.st_dev == there.st_dev;
}

// Gives the finished take the name target: 0, or the errno of the step that
// failed (then the take is as it was, its mode included).
int LinkTake(audio::TakeFile& take, const std::string& target, const std::string& folder, std::string& problem)
{
    struct stat before{};
    if (fstat(take.Descriptor(), &before) != 0)
        return errno;
    // Already saved under another name: its mode is that file's now.
    const bool shared = before.st_nlink > 1;
    if (!take.Finish()) {
        problem = "cannot finish the take " + take.Path() + ": " + take.LastError();
        return EIO;
    }
    const mode_t saved = 0666 & ~posix::CurrentUmask();
    int code = 0;
    if (!shared && fchmod(take.Descriptor(), saved) != 0)
        code = errno;
    // The data on the disk before the name: after a power cut the name holds
    // the whole take or nothing. The mode change needs no commit of its own:
    // the folder's sync below commits it with the name.
    if (code == 0 && fdatasync(take.Descriptor()) != 0)
        code = errno;
    if (code == 0)
        code = posix::LinkNoReplace(take.Path(), target);
    if (code != 0) {
        if (!shared)
            fchmod(take.Descriptor(), before.st_mode & 07777);
        problem = std::strerror(code);
        return code;
    }
    posix::SyncFolder(folder); // the new name itself; the save has succeeded either way
    return 0;
}

} // namespace

WavContainer ContainerFor(std::uint64_t dataBytes)
{
    return audio::GrowingHeaderIsRiff(dataBytes) ? WavContainer::Classic : WavContainer::Rf64;
}

bool SaveFinishedTake(audio::TakeFile& take, const std::string& target, std::string& why, SaveWay* way)
{
    std::string folder;
    if (!CheckTarget(target, folder, why))
        return false;
    const std::uint64_t dataBytes = take.DataBytes();
    if (ContainerFor(dataBytes) == WavContainer::Classic && SameFileSystem(take, folder)) {
        std::string problem;
        if (!CheckTake(take, dataBytes, problem)) {
            why = "cannot write " + target + ": " + problem;
            return false;
        }
        const int code = LinkTake(take, target, folder, problem);
        if (code == 0) {
            if (way)
                *way = SaveWay::Linked;
            return true;
        }
        if (!CannotLinkHere(code)) {
            why = "cannot write " + target + ": " + problem;
            return false;
        }
    }
    if (!SaveTakeAs(take, dataBytes, target, why))
        return false;
    if (way)
        *way = SaveWay::Copied;
    return true;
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
    std::string problem;
    if (!CheckTake(take, dataBytes, problem)) {
        why = "cannot write " + target + ": " + problem;
        return false;
    }
    return posix::WriteWholeFile(
        target, posix::Placement::NoReplace,
        [&](int fd, std::string& fillProblem) {
            return container == WavContainer::Classic ? WriteClassic(fd, take, dataBytes, fillProblem)
                                                      : WriteRf64(fd, take, dataBytes, fillProblem);
        },
        why);
}

} // namespace nivora::mci
