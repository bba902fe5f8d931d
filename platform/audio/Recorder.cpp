#include "platform/audio/Recorder.h"

#include <chrono>
#include <cmath>
#include <system_error>

namespace nivora::audio {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kHeaderInterval = std::chrono::milliseconds(500);
// The writer wakes about once a second: a quarter of the ring's depth, and
// within the second by which the header must follow the take.
constexpr auto kIdleWait = std::chrono::milliseconds(950);
// While the input outpaces that (a burst after a stall, or an input that
// delivers faster than the clock), the writer looks again this soon.
constexpr auto kCatchUpWait = std::chrono::milliseconds(10);

std::size_t RingFrames(const AudioFormat& format)
{
    return static_cast<std::size_t>(std::ceil(format.samplesPerSecond * Recorder::kRingSeconds));
}

} // namespace

Recorder::Recorder(CaptureInput& input, TakeFile& take)
    : input_(input)
    , take_(take)
    , ring_(RingFrames(take.Format()), take.Format().BytesPerFrame())
    , firstFrame_(take.Frames())
{
}

std::unique_ptr<Recorder> Recorder::Start(CaptureInput& input, TakeFile& take, std::string& why)
{
    std::unique_ptr<Recorder> recorder(new Recorder(input, take));
    // The input first: the writer asks it questions, and the ring holds the
    // first frames until the writer is there.
    if (!input.Start(take.Format(), recorder->ring_, recorder->halt_, why)) {
        recorder->stopped_ = true;
        return nullptr;
    }
    try {
        recorder->writer_ = std::thread([r = recorder.get()] { r->WriterLoop(); });
    } catch (const std::system_error& error) {
        input.Stop();
        recorder->stopped_ = true;
        why = std::string("cannot start the writer: ") + error.what();
        return nullptr;
    }
    return recorder;
}

Recorder::~Recorder()
{
    Stop();
}

bool Recorder::Ended() const
{
    return diskRefused_.load() || input_.Ended();
}

void Recorder::Refuse()
{
    diskRefused_.store(true);
    halt_.store(true);
}

// The input's leading silence goes first, so the writer holds its frames back
// until the input knows it (while the ring has room to wait in).
bool Recorder::LeadingSilenceWritten(bool finishing)
{
    if (leadingWritten_)
        return true;
    const auto leading = input_.LeadingSilence();
    if (!leading && !finishing && ring_.StoredFrames() < ring_.CapacityFrames() / 2)
        return false;
    leadingWritten_ = true;
    if (leading && *leading > 0 && !take_.AppendSilence(static_cast<std::size_t>(*leading)))
        Refuse();
    return true;
}

bool Recorder::DrainOnce(std::uint64_t& drained, bool finishing)
{
    drained = 0;
    if (diskRefused_.load())
        return false;
    if (!LeadingSilenceWritten(finishing))
        return true;
    if (diskRefused_.load())
        return false;
    bool refused = false;
    drained = ring_.Drain([this, &refused](const std::byte* data, std::size_t frames) {
        const bool written = data ? take_.Append(data, frames) : take_.AppendSilence(frames);
        refused = !written;
        return written;
    });
    if (refused)
        Refuse();
    return !refused;
}

void Recorder::WriterLoop()
{
    auto lastHeader = Clock::now();
    bool catchingUp = false;
    bool afterShortWait = false;
    for (;;) {
        std::uint64_t asked;
        {
            std::lock_guard lock(mutex_);
            asked = flushAsked_;
        }
        std::uint64_t drained = 0;
        const bool writing = DrainOnce(drained, false);
        if (Clock::now() - lastHeader >= kHeaderInterval) {
            take_.UpdateHeader();
            lastHeader = Clock::now();
        }
        std::unique_lock lock(mutex_);
        flushDone_ = asked;
        flushed_.notify_all();
        if (finishing_ || !writing)
            break;
        // A ring found half full or more is drained again at once, and
        // looked at again soon after; the writer goes back to its second's
        // sleep once a short wait brings little, so a steady capture costs
        // one wake a second and a burst never waits behind it.
        if (drained >= ring_.CapacityFrames() / 2) {
            catchingUp = true;
            afterShortWait = false;
            continue;
        }
        if (catchingUp && afterShortWait)
            catchingUp = false;
        afterShortWait = catchingUp;
        wake_.wait_for(lock, catchingUp ? kCatchUpWait : kIdleWait,
                       [this, asked] { return finishing_ || flushAsked_ != asked; });
    }
    std::uint64_t drained = 0;
    while (DrainOnce(drained, true) && drained > 0) {
    }
    take_.UpdateHeader();
    std::lock_guard lock(mutex_);
    writerDone_ = true;
    flushed_.notify_all();
}

void Recorder::Flush()
{
    std::unique_lock lock(mutex_);
    if (writerDone_ || !writer_.joinable())
        return;
    const std::uint64_t ticket = ++flushAsked_;
    wake_.notify_one();
    flushed_.wait(lock, [this, ticket] { return flushDone_ >= ticket || writerDone_; });
}

void Recorder::Stop()
{
    StopWith([this] { input_.Stop(); });
}

bool Recorder::StopDueAt(double dueEnd)
{
    std::optional<std::uint64_t> cut;
    StopWith([&] { cut = input_.StopDueAt(dueEnd); });
    return !cut || take_.CutTo(firstFrame_ + *cut);
}

void Recorder::StopWith(const std::function<void()>& stopInput)
{
    if (stopped_)
        return;
    stopped_ = true;
    stopInput();
    // The input's thread has let go of the ring: a loss still pending at its
    // end becomes a gap the writer can see. The writer frees gap slots as it
    // drains, unless the disk has already ended the take.
    while (!ring_.FinishProducer() && !diskRefused_.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_one();
    writer_.join();
}

} // namespace nivora::audio
