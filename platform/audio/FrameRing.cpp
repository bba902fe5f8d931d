/*
 * Keeps captured frames in a ring and missing-frame counts in a separate small gap queue. The
 * producer copies frames in with Push and adds missing counts with PushLost, PushAbsent or
 * PushSlept. Those counts pile up in pendingLost_ until the next Push or FinishProducer publishes
 * them as one gap, tagged with the write position it comes before. Each kind of missing frame also
 * has its own running total.
 */
#include "platform/audio/FrameRing.h"

#include <algorithm>
#include <cstring>

namespace nivora::audio {

namespace {

// Smallest power of two at or above n, e.g. 48000 gives 65536; a power of two keeps pos %
// capacity_ continuous when the 64-bit positions wrap.
std::size_t RoundUpToPowerOfTwo(std::size_t n)
{
    std::size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

} // namespace

FrameRing::FrameRing(std::size_t minimumFrames, std::size_t bytesPerFrame)
    : capacity_(RoundUpToPowerOfTwo(std::max<std::size_t>(minimumFrames, 1)))
    , bytesPerFrame_(std::max<std::size_t>(bytesPerFrame, 1))
    , storage_(new std::byte[capacity_ * bytesPerFrame_])
{
}

std::size_t FrameRing::FreeFrames() const noexcept
{
    const std::uint64_t used = writePos_.load(std::memory_order_relaxed)
        - readPos_.load(std::memory_order_acquire);
    return capacity_ - static_cast<std::size_t>(used);
}

std::size_t FrameRing::StoredFrames() const noexcept
{
    return static_cast<std::size_t>(writePos_.load(std::memory_order_acquire)
                                    - readPos_.load(std::memory_order_acquire));
}

bool FrameRing::PublishPendingGap() noexcept
{
    if (pendingLost_ == 0)
        return true;
    const std::uint64_t slot = gapWrite_.load(std::memory_order_relaxed);
    // Gap queue full: the count stays pending, and Push then adds its own frames as lost, so they
    // widen that gap instead of landing early.
    if (slot - gapRead_.load(std::memory_order_acquire) >= kGapSlots)
        return false;
    gaps_[slot % kGapSlots] = Gap{writePos_.load(std::memory_order_relaxed), pendingLost_};
    gapWrite_.store(slot + 1, std::memory_order_release);
    pendingLost_ = 0;
    return true;
}

void FrameRing::PushLost(std::size_t count) noexcept
{
    pendingLost_ += count;
    lostTotal_.fetch_add(count, std::memory_order_relaxed);
}

void FrameRing::PushAbsent(std::size_t count) noexcept
{
    // The same gap in the take; only the count says why it is there.
    pendingLost_ += count;
    absentTotal_.fetch_add(count, std::memory_order_relaxed);
}

void FrameRing::PushSlept(std::size_t count) noexcept
{
    pendingLost_ += count;
    sleptTotal_.fetch_add(count, std::memory_order_relaxed);
}

std::size_t FrameRing::Push(const void* frames, std::size_t count) noexcept
{
    // A gap must be published before any frame that follows it, or the
    // consumer would write those frames first and shift the timeline.
    if (!PublishPendingGap()) {
        PushLost(count);
        return 0;
    }
    const std::uint64_t pos = writePos_.load(std::memory_order_relaxed);
    // A full ring stores only what fits and the rest joins the pending gap, e.g. 300 frames with
    // 100 free keeps 100 and adds 200 lost.
    const std::size_t stored = std::min(count, FreeFrames());
    const auto* source = static_cast<const std::byte*>(frames);
    std::size_t done = 0;
    while (done < stored) {
        const std::size_t offset = static_cast<std::size_t>((pos + done) % capacity_);
        const std::size_t run = std::min(stored - done, capacity_ - offset);
        std::memcpy(storage_.get() + offset * bytesPerFrame_, source + done * bytesPerFrame_,
                    run * bytesPerFrame_);
        done += run;
    }
    // The release store makes the copied bytes visible before the consumer can see the new
    // position.
    writePos_.store(pos + stored, std::memory_order_release);
    if (stored < count)
        PushLost(count - stored);
    return stored;
}

bool FrameRing::FinishProducer() noexcept
{
    return PublishPendingGap();
}

} // namespace nivora::audio
