#pragma once
// A lock-free ring of audio frames between exactly one producer (the capture
// callback, a real-time thread) and exactly one consumer (the take's writer).
//
// Producer side: Push() and FinishProducer() never block, lock or allocate.
// Frames that do not fit are not stored; they are counted and recorded as a
// gap at the point of the stream where they belonged, so the consumer can put
// silence there and the take keeps its timeline.
//
// Consumer side: Drain() hands out, in stream order, spans of stored frames and
// runs of lost frames, then frees the space it handed out.
//
// The ring is sized once, at construction (not real-time safe).
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace nivora::audio {

class FrameRing {
public:
    FrameRing(std::size_t minimumFrames, std::size_t bytesPerFrame);
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    std::size_t CapacityFrames() const { return capacity_; }
    std::size_t BytesPerFrame() const { return bytesPerFrame_; }

    // Producer. Stores as many of the frames as fit and returns how many.
    std::size_t Push(const void* frames, std::size_t count) noexcept;
    // Producer. Records frames that never arrived, as a gap at this point.
    void PushLost(std::size_t count) noexcept;
    // Producer. Records, as a gap at this point, time in which the input had
    // no audio to give (its server was gone, or it was moving to another
    // source): kept apart from lost frames, for nothing fell behind.
    void PushAbsent(std::size_t count) noexcept;
    // Producer. Counts, as time the input had no audio for, frames that
    // stand elsewhere in the take (its leading silence), adding no gap.
    void CountAbsent(std::size_t count) noexcept { absentTotal_.fetch_add(count, std::memory_order_relaxed); }
    // Producer. The same for time the computer slept through.
    void PushSlept(std::size_t count) noexcept;
    // Producer, once it has stopped for good: publishes a trailing gap that
    // could not be recorded yet. Returns false while the gap queue is full
    // (the consumer frees it by draining); then call again.
    bool FinishProducer() noexcept;
    // Free room, in frames, as the producer sees it.
    std::size_t FreeFrames() const noexcept;

    // Consumer. Hands the sink, in stream order, either stored frames (data
    // non-null) or a run of lost frames (data null): bool sink(const std::byte*
    // data, std::size_t frames). A run the sink refuses (returns false) stays
    // in the ring and draining stops. Returns the number of frames accepted.
    template <typename Sink>
    std::uint64_t Drain(Sink&& sink);

    // Any thread: frames lost so far (stored as gaps or still pending).
    std::uint64_t LostFrames() const noexcept { return lostTotal_.load(std::memory_order_relaxed); }
    // Any thread: frames of time the input had no audio for (PushAbsent).
    std::uint64_t AbsentFrames() const noexcept { return absentTotal_.load(std::memory_order_relaxed); }
    // Any thread: frames of time the computer slept through (PushSlept).
    std::uint64_t SleptFrames() const noexcept { return sleptTotal_.load(std::memory_order_relaxed); }
    // Any thread: frames stored and not yet drained.
    std::size_t StoredFrames() const noexcept;

private:
    struct Gap {
        std::uint64_t position; // stream position of the first frame after the gap
        std::uint64_t frames;
    };
    static constexpr std::size_t kGapSlots = 64;

    bool PublishPendingGap() noexcept;

    std::size_t capacity_;
    std::size_t bytesPerFrame_;
    std::unique_ptr<std::byte[]> storage_;

    alignas(64) std::atomic<std::uint64_t> writePos_{0};
    std::uint64_t pendingLost_ = 0; // producer only
    alignas(64) std::atomic<std::uint64_t> readPos_{0};
    alignas(64) std::atomic<std::uint64_t> gapWrite_{0};
    alignas(64) std::atomic<std::uint64_t> gapRead_{0};
    Gap gaps_[kGapSlots];
    alignas(64) std::atomic<std::uint64_t> lostTotal_{0};
    std::atomic<std::uint64_t> absentTotal_{0};
    std::atomic<std::uint64_t> sleptTotal_{0};
};

template <typename Sink>
std::uint64_t FrameRing::Drain(Sink&& sink)
{
    const std::uint64_t end = writePos_.load(std::memory_order_acquire);
    std::uint64_t pos = readPos_.load(std::memory_order_relaxed);
    std::uint64_t handed = 0;
    for (;;) {
        std::uint64_t limit = end;
        const std::uint64_t gapIndex = gapRead_.load(std::memory_order_relaxed);
        if (gapIndex != gapWrite_.load(std::memory_order_acquire)) {
            const Gap gap = gaps_[gapIndex % kGapSlots];
            if (gap.position <= pos) {
                if (!sink(static_cast<const std::byte*>(nullptr), static_cast<std::size_t>(gap.frames)))
                    break;
                handed += gap.frames;
                gapRead_.store(gapIndex + 1, std::memory_order_release);
                continue;
            }
            if (gap.position < limit)
                limit = gap.position;
        }
        if (pos == limit)
            break;
        const std::size_t offset = static_cast<std::size_t>(pos % capacity_);
        const std::size_t run = static_cast<std::size_t>(
            std::min<std::uint64_t>(limit - pos, capacity_ - offset));
        if (!sink(static_cast<const std::byte*>(storage_.get() + offset * bytesPerFrame_), run))
            break;
        pos += run;
        handed += run;
        readPos_.store(pos, std::memory_order_release);
    }
    return handed;
}

} // namespace nivora::audio
