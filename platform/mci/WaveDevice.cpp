#include "platform/mci/WaveDevice.h"

#include "platform/mci/DevicePath.h"
#include "platform/posix/Files.h"
#include "platform/mci/Mci.h"
#include "platform/mci/TakeSaver.h"

namespace nivora::mci {

MCIERROR WaveDevice::Open(std::unique_ptr<WaveDevice>& device)
{
    std::string why;
    auto input = audio::OpenCaptureInput(why);
    if (!input)
        return kMciErrNoInputDevice;
    device.reset(new WaveDevice(std::move(input)));
    return 0;
}

WaveDevice::WaveDevice(std::unique_ptr<audio::CaptureInput> input) : input_(std::move(input)) {}

WaveDevice::~WaveDevice()
{
    recorder_.reset(); // ends capture before the take and the input go
    take_.reset();
}

MCIERROR WaveDevice::Fail(MCIERROR error, std::string why)
{
    why_ = std::move(why);
    return error;
}

std::uint64_t WaveDevice::LostFrames() const
{
    return lostBefore_ + (recorder_ ? recorder_->LostFrames() : 0);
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
        return input_->Supports(wanted) ? 0 : Fail(kMciErrBadValue, "the input cannot capture this format");
    if (recorder_ || (take_ && take_->DataBytes() > 0))
        return Fail(kMciErrDeviceBusy, "the take is already recorded in another format");
    if (!input_->Supports(wanted))
        return Fail(kMciErrBadValue, "the input cannot capture this format");
    format_ = wanted;
    take_.reset(); // an empty take in the old format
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
    }
    recorder_ = audio::Recorder::Start(*input_, *take_, why);
    if (recorder_)
        return 0;
    if (take_->DataBytes() == 0)
        take_.reset(); // nothing was recorded, so there is nothing to save
    return Fail(kMciErrNoInputDevice, why);
}

MCIERROR WaveDevice::Stop()
{
    if (recorder_) {
        recorder_->Stop();
        lostBefore_ += recorder_->LostFrames();
        recorder_.reset();
    }
    return 0;
}

MCIERROR WaveDevice::Save(const std::string& devicePath)
{
    if (!take_)
        return Fail(kMciErrNothingToSave, "nothing has been recorded");
    const auto target = MapDevicePath(devicePath, posix::HomeFolder());
    if (!target)
        return Fail(kMciErrCannotWrite, "\"" + devicePath + "\" is on a drive that does not exist");
    std::string why;
    if (!SaveTakeAs(*take_, take_->DataBytes(), *target, why))
        return Fail(kMciErrCannotWrite, why);
    return 0;
}

} // namespace nivora::mci
