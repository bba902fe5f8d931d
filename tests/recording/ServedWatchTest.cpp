// The watch the dialog's responsiveness is judged by tells the dialog's own
// waiting from the machine's: a thread that blocks or computes is caught
// however idle the machine, so a pass of the tests that use it means what
// it says, and a processor that stood still is not taken for the dialog.
#include "tests/support/RunEvents.h"
#include "tests/support/ServedGaps.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include <fcntl.h>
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

// Has a child stop this process `after` from now for `holding`; the child
// ends with 0 only when it saw the process stopped (its state 'T') a
// moment after the stop. Returns the child, or -1.
pid_t StopThisProcess(std::chrono::milliseconds after, std::chrono::milliseconds holding)
{
    const pid_t stopper = ::fork();
    if (stopper != 0)
        return stopper;
    const auto sleep = [](std::chrono::milliseconds d) {
        const timespec t{static_cast<time_t>(d.count() / 1000), static_cast<long>(d.count() % 1000) * 1'000'000};
        ::nanosleep(&t, nullptr);
    };
    const pid_t stopped = ::getppid();
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(stopped));
    sleep(after);
    ::kill(stopped, SIGSTOP);
    sleep(20ms);
    char stat[512] = {};
    const int fd = ::open(path, O_RDONLY);
    const ssize_t read = fd >= 0 ? ::read(fd, stat, sizeof stat - 1) : -1;
    const char* name = read > 0 ? std::strrchr(stat, ')') : nullptr;
    const bool seen = name && name[1] == ' ' && name[2] == 'T';
    sleep(holding - 20ms);
    ::kill(stopped, SIGCONT);
    ::_exit(seen ? 0 : 1);
}

// The dialog's longest stretch without events in a window of 100 ms of
// events, then `hold` on the dialog's thread while a child stops the
// process `after` from then for `holding`, then 100 ms of events once the
// child has ended; and whether the child saw the process stopped.
struct AroundAStop {
    ServedWatch::Stretch stretch;
    std::string said; // the stretch described
    bool seen = false;
};
AroundAStop WatchAroundAStop(std::chrono::milliseconds after, std::chrono::milliseconds holding,
                             const std::function<void()>& hold)
{
    ServedWatch watch;
    const auto from = Clock::now();
    RunEventsUntil([&] { return Clock::now() >= from + 100ms; });
    const pid_t stopper = StopThisProcess(after, holding);
    if (stopper < 0)
        return {};
    hold();
    int status = -1;
    RunEventsUntil([&] { return ::waitpid(stopper, &status, WNOHANG) == stopper; });
    const auto resumed = Clock::now();
    RunEventsUntil([&] { return Clock::now() >= resumed + 100ms; });
    const auto to = Clock::now();
    watch.Stop();
    AroundAStop around;
    around.stretch = watch.Longest(from, to);
    around.said = DescribeStretch(around.stretch, watch);
    around.seen = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return around;
}

// A processor that stands still (a virtual machine's host holding it) keeps
// every thread asleep on it from waking, the dialog's too: that is the
// machine's, as a wait for a processor is. Stopping the whole process holds
// its threads the same way: none runs and none waits for a processor.
TEST(ServedWatch, ExcusesTheTimeTheProcessorStoodStill)
{
    const AroundAStop around = WatchAroundAStop(0ms, 200ms, [] {});
    ASSERT_TRUE(around.seen) << "the process was not seen stopped";
    // The stop's stretch, set aside, is no longer the longest; without the
    // processors' sleepers it would count 200 ms.
    std::printf("note: stopped: %s\n", around.said.c_str());
    EXPECT_LT(around.stretch.Waited(), 100ms) << around.said;
}

// A processor that stood still while the dialog's thread slept with no
// reason to wake kept nothing from it: the thread's own sleep is still the
// dialog's. (A busy host holds processors a little, often, and in a long
// block of the dialog's thread some of that falls on its processor.)
TEST(ServedWatch, AStandstillInTheMiddleOfABlockDoesNotExcuseIt)
{
    const AroundAStop around = WatchAroundAStop(100ms, 100ms, [] { std::this_thread::sleep_for(400ms); });
    ASSERT_TRUE(around.seen) << "the process was not seen stopped";
    std::printf("note: blocked around a stop: %s\n", around.said.c_str());
    EXPECT_GE(around.stretch.Waited(), 390ms) << around.said;
}

} // namespace
} // namespace nivora::test
