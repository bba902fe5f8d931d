#pragma once
// One stretch of recording, from record to stop: an input delivers frames into
// a ring (at least 4 seconds deep) and a writer thread drains the ring in
// batches onto the end of the take file, bringing its header up to date at
// least once a second.
//
// Threads: Start(), Stop() and the destructor belong to the controlling
// thread; the queries may be called from any thread. Memory is fixed when the
// recording starts: it does not grow with the length of the take.
//
// Faults: when the input goes away, or the disk refuses the take, capture ends
// by itself; the take keeps every frame written before, and Stop() still
// returns promptly.
#include "platform/audio/CaptureInput.h"
#include "platform/audio/FrameRing.h"
#include "platform/audio/TakeFile.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace nivora::audio {

class Recorder {
public:
    static constexpr double kRingSeconds = 4.0;

    // Starts capturing from input onto the end of take. Null (with why) when
    // the input cannot start.
    static std::unique_ptr<Recorder> Start(CaptureInput& input, TakeFile& take, std::string& why);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Ends capture. Returns once everything captured up to the call is in the
    // take file and the header covers it. Idempotent.
    void Stop();
    // Stop(), for a take that was due to end at `dueEnd` by the wall clock
    // (epoch seconds): when the computer slept through that moment, the take
    // ends there, not at the resume (CaptureInput::StopDueAt). False when
    // the disk refused the cut.
    bool StopDueAt(double dueEnd);

    // Controlling thread, while recording: returns once what the ring held
    // at the call is in the take file (the writer otherwise writes about
    // once a second), so the take so far can be read from the file.
    void Flush();

    // True when capture ended by itself: the input went away or the disk
    // refused the take.
    bool Ended() const;
    bool DiskRefused() const { return diskRefused_.load(); }
    // Frames the ring could not hold, or the server dropped because they
    // were not read in time; silence stands in for them in the take.
    std::uint64_t LostFrames() const { return ring_.LostFrames(); }
    // Frames of time the input gave no audio for (its sound server restarted,
    // or the stream moved to another source); silence stands in for them too.
    std::uint64_t AbsentFrames() const { return ring_.AbsentFrames(); }
    // Frames of time the computer slept through; silence as well.
    std::uint64_t SleptFrames() const { return ring_.SleptFrames(); }

private:
    Recorder(CaptureInput& input, TakeFile& take);
    void WriterLoop();
    bool DrainOnce(std::uint64_t& drained, bool finishing);
    bool LeadingSilenceWritten(bool finishing);
    void Refuse();
    void StopWith(const std::function<void()>& stopInput);

    CaptureInput& input_;
    TakeFile& take_;
    FrameRing ring_;
    std::atomic<bool> halt_{false};
    std::atomic<bool> diskRefused_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable flushed_;
    bool finishing_ = false; // guarded by mutex_
    bool writerDone_ = false; // guarded by mutex_
    std::uint64_t flushAsked_ = 0; // guarded by mutex_
    std::uint64_t flushDone_ = 0;  // guarded by mutex_
    std::thread writer_;
    bool leadingWritten_ = false; // writer thread only
    bool stopped_ = false;
    std::uint64_t firstFrame_ = 0; // the take's length when this stretch began
};

} // namespace nivora::audio
