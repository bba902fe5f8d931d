#pragma once
// One open waveaudio device: the input it records from, the format it records
// in and the take it holds.
//
//  - Open: a new device with an empty take in the cache folder; fails when
//    there is no input, or when the take cannot be made there (a file in the
//    folder's place, no permission: one line on stderr says which).
//  - Set: changes the format, only to one the input can capture; refused while
//    recording or once the take holds audio in another format.
//  - Record: starts capturing and returns at once; capture goes on in the
//    background. A stopped take is continued, not replaced.
//  - Stop: ends capture; the take stays. When the device was told the take
//    was due to end at a moment the computer slept through (DueToEndAt), the
//    take ends at that moment. Capture that ended by itself (the
//    input went away, the disk filled up) keeps what it had written.
//  - Save: writes the take so far as a WAV file at a path (DevicePath.h);
//    the take stays in the device whether or not that worked. A stopped take
//    may be linked into place (TakeSaver.h); recording on after that
//    continues in a copy, so the saved file never changes.
//  - Destruction (close): ends capture and drops the take (its name in the
//    cache folder; a file a save linked stays).
//  - LeaveTakeInCache: ends capture and lets go of the take without dropping
//    it, for a process that ends with the device still open: its owner never
//    said it was done with the take, so the take stays in the cache folder
//    (only the cache's name of a take a save linked into place goes: the
//    saved file is that take), locked until the process is gone.
// Every call that may wait runs its work through RunLongWork
// (platform/framework/LongWork.h), so a caller on the user-interface thread
// keeps its window alive; each call still returns only once its work is
// done. They wait on the input (Open: a sound server slow to answer, or
// PortAudio's way through ALSA; Set: what PortAudio's device accepts; Record
// and Stop: the input's start and end; closing a device that records) and on
// a slow disk (Stop: the writer's last batch; Save: the copy and its sync;
// Record after a linked save: the take's own copy).
// Owned and called by the command-string interface, one call at a time.
#include "platform/audio/AudioFormat.h"
#include "platform/audio/CaptureInput.h"
#include "platform/audio/Recorder.h"
#include "platform/audio/TakeFile.h"
#include "MciParse.h"

#include <memory>
#include <optional>
#include <string>

namespace nivora::mci {

class WaveDevice {
public:
    // 0 and a device; kMciErrNoInputDevice, or kMciErrCannotWrite when the
    // take cannot be made.
    static MCIERROR Open(std::unique_ptr<WaveDevice>& device);
    ~WaveDevice();

    MCIERROR Set(const FormatRequest& request);
    MCIERROR Record();
    MCIERROR Stop();
    // The next Stop() ends a take that was due to end at `dueEnd` (epoch
    // seconds), TakeEnd.h. Ignored while not recording.
    void DueToEndAt(double dueEnd);
    MCIERROR Save(const std::string& devicePath);
    void LeaveTakeInCache();

    const audio::AudioFormat& Format() const { return format_; }
    bool Recording() const { return recorder_ != nullptr; }
    // Recording, but the capture has ended by itself.
    bool CaptureEnded() const { return recorder_ && recorder_->Ended(); }

private:
    explicit WaveDevice(std::unique_ptr<audio::CaptureInput> input);
    // Returns `error`. A fault of the machine (no input, a file that cannot be
    // written) is also said on stderr with `why`, the one place a person can
    // learn more than the program's message box tells; a value the form got
    // wrong is the program's to answer, and is not.
    static MCIERROR Fail(MCIERROR error, const std::string& why);
    bool Supports(const audio::AudioFormat& format);

    std::unique_ptr<audio::CaptureInput> input_;
    audio::AudioFormat format_; // 8-bit mono at 11025 Hz until set
    std::unique_ptr<audio::TakeFile> take_;
    std::unique_ptr<audio::Recorder> recorder_;
    bool recorded_ = false; // record has started on the take: there is something to save
    std::optional<double> dueEnd_; // for the next stop only
};

} // namespace nivora::mci
