// The watch the dialog's responsiveness is judged by tells the dialog's own
// waiting from the machine's: a thread that blocks or computes is caught
// however idle the machine, so a pass of the tests that use it means what
// it says.
#include "tests/support/RunEvents.h"
#include "tests/support/ServedGaps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <functional>

namespace nivora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The calling thread's own processor time.
Clock::duration ThreadTime()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

TEST(ServedWatch, CatchesTheDialogsThreadBlockedOrBusy)
{
    struct Case {
        const char* what;
        std::function<void()> hold;
        std::string heldIn; // where the watch finds it, but for the kernel's functions
    };
    const Case cases[] = {
        {"blocked", [] { std::this_thread::sleep_for(200ms); }, "clock_nanosleep"},
        {"busy", [] {
             const auto until = ThreadTime() + 200ms;
             while (ThreadTime() < until) {
             }
         }, "running"},
    };
    for (const Case& c : cases) {
        ServedWatch watch;
        const auto from = Clock::now();
        RunEventsUntil([&] { return Clock::now() >= from + 100ms; });
        c.hold();
        const auto held = Clock::now();
        RunEventsUntil([&] { return Clock::now() >= held + 100ms; });
        const auto to = Clock::now();
        watch.Stop();
        const auto stretch = watch.Longest(from, to);
        std::printf("note: %s: %s\n", c.what, DescribeStretch(stretch, watch).c_str());
        EXPECT_GE(stretch.Waited(), 190ms) << c.what << ": " << DescribeStretch(stretch, watch);
        EXPECT_GE(stretch.sinceFrom, 90ms) << c.what << ": " << DescribeStretch(stretch, watch);
        // Where it was held is told: the sleep's system call, or running.
        int found = 0;
        for (const auto& [where, times] : stretch.heldIn)
            if (where.rfind(c.heldIn, 0) == 0)
                found += times;
        EXPECT_GT(found, 5) << c.what << ": " << DescribeStretch(stretch, watch);
    }
}

} // namespace
} // namespace nivora::test
