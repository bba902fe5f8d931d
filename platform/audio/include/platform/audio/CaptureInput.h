#pragma once
// Private to platform/ (the program reaches capture only through the device
// commands).
//
// An audio input a take is captured from: in the product the sound server's
// default source through libpulse, or the machine's default input through
// PortAudio when no sound server answers; the signal input that tests and
// benchmarks choose in-process (InputChoice.h).
//
// Contract:
//  - Every method is called by one controller (the device that sends the
//    commands), one call at a time, not always from the same thread: the
//    device runs calls that may wait on a thread of their own.
//  - Start() begins delivering frames of the given format into the ring from
//    the input's own thread, which is the ring's only producer. The input stops
//    delivering by itself when halt becomes true (the writer can no longer
//    store the take) or when the device goes away; Ended() then turns true.
//  - Stop() returns once the frames captured up to the moment of the call are
//    in the ring, or the input has ended, and the input's thread has let go of
//    the ring. It must not hang when the device has gone away.
//  - A sleep of the computer mid-capture is kept as silence of its length
//    (SuspendClock.h): the take keeps its time, and goes on with what the
//    input gives after the resume.
//  - An input that delivers nothing for a while after Start() (a sound server
//    still settling) reports that time through LeadingSilence(), so the take
//    can begin with silence of that length and keep its timeline.
//  - Failures are returned, never thrown; a missing device is not a crash.
#include "platform/audio/AudioFormat.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace nivora::audio {

class FrameRing;

class CaptureInput {
public:
    virtual ~CaptureInput() = default;

    // True when the input can capture in exactly this format.
    virtual bool Supports(const AudioFormat& format) = 0;
    // False (with why) when capture cannot start.
    virtual bool Start(const AudioFormat& format, FrameRing& ring,
                       const std::atomic<bool>& halt, std::string& why) = 0;
    virtual void Stop() = 0;
    // Stop(), for a take that was due to end at `dueEnd` by the wall clock
    // (epoch seconds). When the computer slept through that moment (it lies
    // before the capture's last resume), returns the frames from Start(), the
    // leading silence included, that the take holds up to it: the caller
    // cuts the take there, not at the resume. Nothing otherwise: the take
    // ends at the stop.
    virtual std::optional<std::uint64_t> StopDueAt(double dueEnd) = 0;
    // True once delivery has ended without Stop(): device gone, halt, or the
    // end of a signal.
    virtual bool Ended() const = 0;
    // Any thread. Frames of silence that belong before the first frame
    // delivered since Start(); nothing while that is not known yet. Known at
    // the latest when Stop() returns.
    virtual std::optional<std::uint64_t> LeadingSilence() const = 0;
    // Which kind of input this is ("sound server", "PortAudio", "signal"),
    // for diagnostics and tests.
    virtual const char* Kind() const = 0;
};

// Opens the input chosen for this process: unless a test chose otherwise, the
// sound server when one answers, else PortAudio. Returns null and sets why
// when there is no input.
std::unique_ptr<CaptureInput> OpenCaptureInput(std::string& why);

} // namespace nivora::audio
