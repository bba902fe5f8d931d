// The ring between the capture callback and the take's writer: frames come out
// in order, and frames that did not fit come out as a gap in their place.
#include "platform/audio/FrameRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using nivora::audio::FrameRing;

// One-byte frames numbered from `first`.
std::vector<std::byte> Frames(int first, int count)
{
    std::vector<std::byte> v;
    for (int i = 0; i < count; ++i)
        v.push_back(static_cast<std::byte>((first + i) & 0xFF));
    return v;
}

// Drains the ring into a list of frame values, -1 standing for a lost frame.
std::vector<int> DrainAll(FrameRing& ring)
{
    std::vector<int> out;
    ring.Drain([&](const std::byte* data, std::size_t frames) {
        for (std::size_t i = 0; i < frames; ++i)
            out.push_back(data ? static_cast<int>(data[i]) : -1);
        return true;
    });
    return out;
}

std::vector<int> Expected(std::initializer_list<std::pair<int, int>> runs)
{
    std::vector<int> v;
    for (const auto& [first, count] : runs) {
        for (int i = 0; i < count; ++i)
            v.push_back(first < 0 ? -1 : first + i);
    }
    return v;
}

TEST(FrameRing, CapacityIsAtLeastWhatWasAskedFor)
{
    FrameRing ring(100, 4);
    EXPECT_GE(ring.CapacityFrames(), 100u);
    EXPECT_EQ(ring.FreeFrames(), ring.CapacityFrames());
}

TEST(FrameRing, FramesComeOutInOrderAcrossTheWrap)
{
    FrameRing ring(8, 1);
    ASSERT_EQ(ring.Push(Frames(0, 6).data(), 6), 6u);
    EXPECT_EQ(DrainAll(ring), Expected({{0, 6}}));
    ASSERT_EQ(ring.Push(Frames(6, 7).data(), 7), 7u); // wraps around the end
    EXPECT_EQ(DrainAll(ring), Expected({{6, 7}}));
    EXPECT_EQ(ring.LostFrames(), 0u);
}

TEST(FrameRing, FramesThatDoNotFitBecomeAGapInTheirPlace)
{
    FrameRing ring(8, 1);
    EXPECT_EQ(ring.Push(Frames(0, 10).data(), 10), 8u); // 8, 9 lost
    EXPECT_EQ(ring.Push(Frames(10, 3).data(), 3), 0u);  // still full: 10..12 lost
    EXPECT_EQ(ring.LostFrames(), 5u);
    std::vector<int> out = DrainAll(ring);
    EXPECT_EQ(ring.Push(Frames(13, 2).data(), 2), 2u);
    for (int v : DrainAll(ring))
        out.push_back(v);
    EXPECT_EQ(out, Expected({{0, 8}, {-1, 5}, {13, 2}}));
}

TEST(FrameRing, AGapAtTheEndAppearsOnceTheProducerFinishes)
{
    FrameRing ring(4, 1);
    ring.Push(Frames(0, 6).data(), 6);
    EXPECT_EQ(DrainAll(ring), Expected({{0, 4}}));
    EXPECT_TRUE(ring.FinishProducer());
    EXPECT_EQ(DrainAll(ring), Expected({{-1, 2}}));
}

TEST(FrameRing, LostFramesReportedByTheInputKeepTheirPlace)
{
    FrameRing ring(16, 1);
    ring.Push(Frames(0, 3).data(), 3);
    ring.PushLost(4);
    ring.Push(Frames(7, 2).data(), 2);
    EXPECT_EQ(DrainAll(ring), Expected({{0, 3}, {-1, 4}, {7, 2}}));
}

// Time the input had no audio for (its server restarting) is a gap like a
// loss, but counted apart: only frames that did not fit are lost, and the
// two next to each other make one run of silence without mixing the counts.
TEST(FrameRing, TimeWithoutAudioIsAGapCountedApartFromLostFrames)
{
    FrameRing ring(8, 1);
    ring.Push(Frames(0, 3).data(), 3);
    ring.PushAbsent(4);
    EXPECT_EQ(ring.Push(Frames(7, 7).data(), 7), 5u); // 12, 13 do not fit
    ring.PushAbsent(3);
    EXPECT_EQ(ring.LostFrames(), 2u);
    EXPECT_EQ(ring.AbsentFrames(), 7u);
    std::vector<int> out = DrainAll(ring);
    ring.Push(Frames(17, 1).data(), 1);
    for (int v : DrainAll(ring))
        out.push_back(v);
    EXPECT_EQ(out, Expected({{0, 3}, {-1, 4}, {7, 5}, {-1, 5}, {17, 1}}));
    EXPECT_EQ(ring.LostFrames(), 2u);
    EXPECT_EQ(ring.AbsentFrames(), 7u);
}

// More separate losses than the ring has slots to mark them: the losses merge,
// the count stays exact and nothing is reordered.
TEST(FrameRing, MoreGapsThanSlotsStillKeepTheTimeline)
{
    FrameRing ring(2, 1);
    std::vector<int> out;
    int next = 0;
    for (int round = 0; round < 200; ++round) {
        ring.Push(Frames(next, 3).data(), 3);
        next += 3;
        if (round % 50 == 49) { // the consumer comes by now and then
            for (int v : DrainAll(ring))
                out.push_back(v);
        }
    }
    ASSERT_TRUE(ring.FinishProducer());
    for (int v : DrainAll(ring))
        out.push_back(v);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(next));
    std::uint64_t lost = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] < 0)
            ++lost;
        else
            EXPECT_EQ(out[i], static_cast<int>(i & 0xFF));
    }
    EXPECT_EQ(lost, ring.LostFrames());
    EXPECT_GT(lost, 0u);
}

TEST(FrameRing, ASinkThatRefusesKeepsTheFramesInTheRing)
{
    FrameRing ring(8, 1);
    ring.Push(Frames(0, 5).data(), 5);
    EXPECT_EQ(ring.Drain([](const std::byte*, std::size_t) { return false; }), 0u);
    EXPECT_EQ(ring.StoredFrames(), 5u);
    EXPECT_EQ(DrainAll(ring), Expected({{0, 5}}));
}

// The producer never waits (as a capture callback cannot); whatever the
// consumer's pace, every frame either comes out at its own position in the
// stream or is replaced there by a lost frame.
TEST(FrameRing, ConcurrentUseKeepsEveryFrameAtItsPlaceInTheStream)
{
    FrameRing ring(256, 4);
    constexpr std::uint32_t kFrames = 300000;
    std::atomic<bool> produced{false};
    std::thread producer([&] {
        for (std::uint32_t next = 0; next < kFrames; next += 16) {
            std::uint32_t block[16];
            for (std::uint32_t i = 0; i < 16; ++i)
                block[i] = next + i;
            ring.Push(block, 16);
        }
        produced = true;
    });
    std::vector<std::int64_t> out;
    const auto drain = [&] {
        ring.Drain([&](const std::byte* data, std::size_t frames) {
            for (std::size_t i = 0; i < frames; ++i) {
                std::uint32_t v = 0;
                if (data)
                    std::memcpy(&v, data + 4 * i, 4);
                out.push_back(data ? std::int64_t{v} : -1);
            }
            return true;
        });
    };
    while (!produced)
        drain();
    producer.join();
    while (!ring.FinishProducer()) // the gap queue may be full: drain frees it
        drain();
    drain();
    ASSERT_EQ(out.size(), kFrames);
    std::uint64_t lost = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] < 0)
            ++lost;
        else
            ASSERT_EQ(out[i], static_cast<std::int64_t>(i));
    }
    EXPECT_EQ(lost, ring.LostFrames());
}

} // namespace
