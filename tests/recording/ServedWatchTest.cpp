// The watch the dialog's responsiveness is judged by tells the dialog's own
// waiting from the machine's: a thread that blocks or computes is caught
// however idle the machine, so a pass of the tests that use it means what
// it says, and a processor that stood still is not taken for the dialog.
#include "tests/support/RunEvents.h"
#include "tests/support/ServedGaps.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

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

// A processor that stands still (a virtual machine's host holding it) keeps
// every thread asleep on it from waking, the dialog's too: that is the
// machine's, as a wait for a processor is. Stopping the whole process holds
// its threads the same way: none runs and none waits for a processor.
TEST(ServedWatch, ExcusesTheTimeTheProcessorStoodStill)
{
    ServedWatch watch;
    const auto from = Clock::now();
    RunEventsUntil([&] { return Clock::now() >= from + 100ms; });
    const pid_t stopper = ::fork();
    ASSERT_GE(stopper, 0);
    if (stopper == 0) {
        ::kill(::getppid(), SIGSTOP);
        const timespec held{0, 200'000'000};
        ::nanosleep(&held, nullptr);
        ::kill(::getppid(), SIGCONT);
        ::_exit(0);
    }
    RunEventsUntil([&] { return ::waitpid(stopper, nullptr, WNOHANG) == stopper; });
    const auto resumed = Clock::now();
    RunEventsUntil([&] { return Clock::now() >= resumed + 100ms; });
    const auto to = Clock::now();
    watch.Stop();
    const auto stretch = watch.Longest(from, to);
    std::printf("note: stopped: %s\n", DescribeStretch(stretch, watch).c_str());
    ASSERT_GE(stretch.length, 190ms) << "the process was not stopped: " << DescribeStretch(stretch, watch);
    EXPECT_GE(stretch.frozen, 150ms) << DescribeStretch(stretch, watch);
    EXPECT_LT(stretch.Waited(), 100ms) << DescribeStretch(stretch, watch);
}

} // namespace
} // namespace nivora::test
