#include "WaveDevice.h"

#include "DevicePath.h"
#include "platform/posix/Files.h"
#include "platform/mci/Mci.h"
#include "TakeSaver.h"
#include "platform/framework/LeftBehind.h"
#include "platform/framework/LongWork.h"

#include <cstdio>
#include <utility>

namespace nivora::mci {

MCIERROR WaveDevice::Open(std::unique_ptr<WaveDevice>& device)
{
    std::string why;
    std::unique_ptr<audio::CaptureInput> input;
    std::unique_ptr<audio::TakeFile> take;
    // A sound server may take seconds to answer, or PortAudio's way through
    // ALSA may wait on it again.
    RunLongWork([&] {
        input = audio::OpenCaptureInput(why);
        // The take is made now, so that a cache folder it cannot live in
        // fails the open, where the program tells the user, and not the save
        // hours later; the reason goes to stderr, as for every fault of the
        // machine.
        if (input)
            take = audio::TakeFile::Create(audio::AudioFormat{}, why);
    });
    if (!input)
        return kMciErrNoInputDevice;
    std::unique_ptr<WaveDevice> opened(new WaveDevice(std::move(input)));
    opened->take_ = std::move(take);
    if (!opened->take_)
        return Fail(kMciErrCannotWrite, "cannot record: " + why);
    device = std::move(opened);
    return 0;
}

WaveDevice::WaveDevice(std::unique_ptr<audio::CaptureInput> input) : input_(std::move(input)) {}

WaveDevice::~WaveDevice()
{
    // Capture ends before the take and the input go; that waits on the
    // input and on the writer's last batch.
    if (recorder_)
        RunLongWork([this] { recorder_.reset(); });
    take_.reset();
}

bool WaveDevice::Supports(const audio::AudioFormat& format)
{
    bool supported = false;
    RunLongWork([&] { supported = input_->Supports(format); });
    return supported;
}

void WaveDevice::LeaveTakeInCache()
{
    recorder_.reset(); // the header covers every frame written before it goes
    if (take_)
        take_->LeaveInCache();
}

MCIERROR WaveDevice::Fail(MCIERROR error, const std::string& why)
{
    if (error == kMciErrCannotWrite || error == kMciErrNoInputDevice)
        std::fprintf(stderr, "nivora: %s\n", why.c_str());
    return error;
}

MCIERROR WaveDevice::Set(const FormatRequest& request)
{
    audio::AudioFormat wanted = format_;
    if (request.bitsPerSample)
        wanted.bitsPerSample = *request.bitsPerSample;
    if (request.channels)
        wanted.channels = *request.channels;
    if (request.samplesPerSecond)
        wanted.samplesPerSecond = *request.samplesPerSecond;
    if (wanted == format_)
        return Supports(wanted) ? 0 : Fail(kMciErrBadValue, "the input cannot capture this format");
    if (recorder_ || (take_ && take_->DataBytes() > 0))
        return Fail(kMciErrDeviceBusy, "the take is already recorded in another format");
    if (!Supports(wanted))
        return Fail(kMciErrBadValue, "the input cannot capture this format");
    format_ = wanted;
    // The empty take is kept for the new format: a second file and a second
    // look through the cache folder would only cost the start second time.
    if (take_ && !take_->Reformat(wanted))
        take_.reset();
    recorded_ = false;
    return 0;
}

MCIERROR WaveDevice::Record()
{
    if (recorder_ && !recorder_->Ended())
        return 0;
    Stop(); // a capture that ended by itself is closed before a new one starts
    std::string why;
    if (!take_) {
        take_ = audio::TakeFile::Create(format_, why);
        if (!take_)
            return Fail(kMciErrCannotWrite, why);
    } else if (take_->Shared()) {
        // A save linked the take into place: that file is the user's now and
        // must not grow, so the take goes on in a copy of its own.
        std::unique_ptr<audio::TakeFile> copy;
        RunLongWork([&] { copy = audio::TakeFile::CopyOf(*take_, why); });
        if (!copy)
            return Fail(kMciErrCannotWrite, why);
        take_ = std::move(copy);
    }
    // A sound server that does not answer costs the take its silence, not
    // the caller's wait (PulseInput.h); PortAudio may still wait on ALSA.
    RunLongWork([&] { recorder_ = audio::Recorder::Start(*input_, *take_, why); });
    if (recorder_) {
        recorded_ = true;
        return 0;
    }
    if (take_->DataBytes() == 0)
        recorded_ = false; // nothing was recorded, so there is nothing to save
    return Fail(kMciErrNoInputDevice, why);
}

void WaveDevice::DueToEndAt(double dueEnd)
{
    if (recorder_)
        dueEnd_ = dueEnd;
}

MCIERROR WaveDevice::Stop()
{
    const std::optional<double> dueEnd = std::exchange(dueEnd_, std::nullopt);
    if (recorder_) {
        // The writer's last batch and the final header go to the disk first.
        bool cut = true;
        RunLongWork([&] {
            if (dueEnd)
                cut = recorder_->StopDueAt(*dueEnd);
            else
                recorder_->Stop();
        });
        if (!cut)
            std::fprintf(stderr, "nivora: the take runs on past the moment it was due to end, which the computer "
                                 "slept through: %s\n",
                         take_->LastError().c_str());
        // Silence already stands in for them, so the take keeps its length;
        // these lines are how a person learns that part of it is not what
        // played, and why: a machine too busy to keep up is theirs to fix, a
        // server restart or an input change is not.
        const double rate = format_.samplesPerSecond;
        if (const std::uint64_t lost = recorder_->LostFrames())
            std::fprintf(stderr, "nivora: the capture fell behind and lost %llu frames (%.1f s); silence stands in for them\n",
                         static_cast<unsigned long long>(lost), static_cast<double>(lost) / rate);
        // A move to another source may leave only a few milliseconds out,
        // which tenths of a second would show as nothing.
        if (const std::uint64_t absent = recorder_->AbsentFrames()) {
            const double seconds = static_cast<double>(absent) / rate;
            const bool brief = seconds < 0.1;
            std::fprintf(stderr,
                         "nivora: the input gave no audio for %.1f %s (the sound server restarted, stalled or "
                         "did not answer, or the input changed); silence stands in for it\n",
                         brief ? seconds * 1000 : seconds, brief ? "ms" : "s");
        }
        if (const std::uint64_t slept = recorder_->SleptFrames())
            std::fprintf(stderr, "nivora: the computer slept for %.1f s while the take ran; silence stands in for what of it the take holds\n",
                         static_cast<double>(slept) / rate);
        recorder_.reset();
    }
    return 0;
}

MCIERROR WaveDevice::Save(const std::string& devicePath)
{
    if (!take_ || !recorded_)
        return Fail(kMciErrNothingToSave, "nothing has been recorded");
    const auto target = MapDevicePath(devicePath, posix::HomeFolder());
    if (!target)
        return Fail(kMciErrCannotWrite, "\"" + devicePath + "\" is on a drive that does not exist");
    std::string why;
    bool saved = false;
    // A copy and its sync can take minutes on a slow disk: the window is kept
    // alive meanwhile, and this returns only once the file is written.
    const LeftBehind unsaved("nivora: the take was not saved as " + *target + " before the process ended; it stays in "
                             + take_->Path() + " and is saved at the next start");
    RunLongWork([&] {
        if (recorder_)
            recorder_->Flush(); // the take so far, not as far as the writer last got
        // While capture runs, the take so far is copied; a finished take may
        // be linked into place.
        saved = recorder_ ? SaveTakeAs(*take_, take_->DataBytes(), *target, why)
                          : SaveFinishedTake(*take_, *target, why);
    });
    return saved ? 0 : Fail(kMciErrCannotWrite, why);
}

} // namespace nivora::mci
