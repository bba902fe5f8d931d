// A take saved at the end second into a folder on a disk that writes slowly,
// with the dialog on a real X server: the save takes seconds, and all the
// while the window is alive (its thread serves events, it answers the window
// manager's ping) yet takes no input (a click on "終了" waits for the end of
// the save), and the saved file is whole.
#include "tests/support/MainDialogFixture.h"

#include "recording/SaveCommand.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/ServedGaps.h"
#include "tests/support/WavCheck.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <X11/Xlib.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace nivora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kFrames = 48000;      // 6 s of 16-bit mono at 8000 Hz: 96 kB
constexpr double kDiskBytesPerSecond = 32000; // so the copy alone takes 3 s

// A window manager's half of _NET_WM_PING, on a connection of its own: pings
// the window over and over and notes when each answer comes back.
class Pinger {
public:
    struct Ping {
        Clock::time_point sent;
        std::optional<Clock::time_point> answered;
    };

    explicit Pinger(unsigned long window) : window_(window) {}

    bool Open()
    {
        display_ = XOpenDisplay(nullptr);
        if (!display_)
            return false;
        // The answer goes to the root window, to whoever watches its
        // structure (the window manager).
        XSelectInput(display_, DefaultRootWindow(display_), StructureNotifyMask | SubstructureNotifyMask);
        protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
        ping_ = XInternAtom(display_, "_NET_WM_PING", False);
        return true;
    }

    ~Pinger()
    {
        if (display_)
            XCloseDisplay(display_);
    }

    // Pings until `stop`, waiting up to 50 ms for each answer before the next.
    void Run(const std::atomic<bool>& stop)
    {
        while (!stop.load()) {
            const long serial = static_cast<long>(pings_.size()) + 1;
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window_;
            event.xclient.message_type = protocols_;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(ping_);
            event.xclient.data.l[1] = serial;
            event.xclient.data.l[2] = static_cast<long>(window_);
            XSendEvent(display_, window_, False, NoEventMask, &event);
            XFlush(display_);
            {
                std::lock_guard lock(mutex_);
                pings_.push_back({ Clock::now(), std::nullopt });
            }
            const auto next = Clock::now() + 50ms;
            while (Clock::now() < next) {
                pollfd wait{ ConnectionNumber(display_), POLLIN, 0 };
                poll(&wait, 1, 10);
                while (XPending(display_)) {
                    XEvent answer;
                    XNextEvent(display_, &answer);
                    if (answer.type == ClientMessage && static_cast<Atom>(answer.xclient.data.l[0]) == ping_) {
                        const long which = answer.xclient.data.l[1];
                        std::lock_guard lock(mutex_);
                        if (which >= 1 && which <= static_cast<long>(pings_.size()) && !pings_[which - 1].answered)
                            pings_[which - 1].answered = Clock::now();
                    }
                }
            }
        }
    }

    std::vector<Ping> Pings() const
    {
        std::lock_guard lock(mutex_);
        return pings_;
    }

private:
    unsigned long window_;
    Display* display_ = nullptr;
    Atom protocols_ = 0;
    Atom ping_ = 0;
    mutable std::mutex mutex_;
    std::vector<Ping> pings_;
};

// A person's click at a point of the screen, through the X server's input
// path (XTest), as a real mouse's.
bool ClickAt(int x, int y)
{
    std::vector<std::string> args = { "xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y),
                                      "click", "1" };
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SlowDiskSaveTest : public MainDialogTest {};

TEST_F(SlowDiskSaveTest, TheWindowStaysAliveButTakesNoInputWhileTheSaveRuns)
{
    // Only a machine whose kernel offers no FUSE at all is excused.
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no usable /dev/fuse on this machine";
    SlowFileSystem disk;
    std::string why;
    ASSERT_TRUE(disk.Mount(kDiskBytesPerSecond, why)) << why;
    const std::filesystem::path folder = disk.Path();

    audio::SignalShape signal;
    signal.waveform = audio::SignalShape::Waveform::FrameCounter;
    signal.pace = audio::SignalShape::Pace::Fast;
    signal.endAfterFrames = kFrames;
    audio::UseSignalInput(signal);
    // The save's start and end, seen where the commands pass.
    std::optional<Clock::time_point> saveStarted, saveEnded;
    answer = [&](const std::string& command) -> std::optional<MCIERROR> {
        if (command.rfind("save ", 0) == 0)
            saveStarted = Clock::now();
        else if (saveStarted && !saveEnded)
            saveEnded = Clock::now();
        return std::nullopt;
    };

    QWidget* window = WidgetOf(&dlg);
    dlg.ShowWindow(SW_SHOW);
    RunEventsUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 20s);
    ASSERT_TRUE(window->windowHandle()->isExposed());
    QWidget* leave = WidgetOf(dlg.GetDlgItem(IDOK));
    const QPoint leaveAt = leave->mapToGlobal(leave->rect().center());

    FillTimes({ "10", "0", "0", "10", "0", "5" });
    FillFormat(folder.c_str(), "8000", "16", "モノラル");
    Reserve();
    TickAt(LocalTime(10, 0, 0));
    ASSERT_EQ(g_recording, 1);
    const auto deadline = Clock::now() + 20s;
    while (!mci::MciCaptureEnded("WaveFile") && Clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(mci::MciCaptureEnded("WaveFile"));

    // Watchers of the save: the dialog's own thread, a thread beside it as
    // the measure of how busy the machine is, the window manager's pings
    // and a person who clicks "終了" once the pings are seen answered.
    ServedWatch watch;
    std::atomic<bool> stop{false};
    Pinger pinger(window->winId());
    ASSERT_TRUE(pinger.Open());
    std::optional<Clock::time_point> clicked;
    bool clickWorked = false;
    std::thread person([&] {
        std::thread pings([&] { pinger.Run(stop); });
        while (!stop.load()) {
            const auto seen = pinger.Pings();
            if (saveStarted && std::any_of(seen.begin(), seen.end(), [&](const Pinger::Ping& p) {
                    return p.answered && p.sent > *saveStarted;
                }))
                break;
            std::this_thread::sleep_for(5ms);
        }
        if (!stop.load()) {
            clickWorked = ClickAt(leaveAt.x(), leaveAt.y());
            clicked = Clock::now();
        }
        pings.join();
    });

    TickAt(LocalTime(10, 0, 5)); // the end second: stop, save, close
    const bool endedDuringSave = dlg.HasEnded();
    stop = true;
    person.join();
    watch.Stop();

    ASSERT_TRUE(saveStarted && saveEnded) << "no save was sent";
    const auto saveTook = *saveEnded - *saveStarted;
    // The fixture itself: without a save of real seconds nothing is shown.
    ASSERT_GE(saveTook, 1s) << "the slow disk was not slow";

    ExpectServedEvery100ms(watch, *saveStarted, *saveEnded,
                           " of a " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(saveTook).count()) +
                               " ms save");

    // Every ping sent in the save's first half was answered before it ended.
    int sentEarly = 0, answeredEarly = 0;
    for (const Pinger::Ping& ping : pinger.Pings()) {
        if (ping.sent < *saveStarted || ping.sent > *saveStarted + saveTook / 2)
            continue;
        ++sentEarly;
        if (ping.answered && *ping.answered < *saveEnded)
            ++answeredEarly;
    }
    EXPECT_GT(sentEarly, 0);
    EXPECT_EQ(answeredEarly, sentEarly) << "the window did not answer the window manager during the save";

    // The click came while the save ran, did nothing until it was done,
    // and was not lost: it ends the dialog as soon as the loop runs again.
    ASSERT_TRUE(clickWorked) << "xdotool could not click";
    ASSERT_TRUE(clicked);
    EXPECT_LT(*clicked, *saveEnded) << "the click came after the save; the test proves nothing";
    EXPECT_FALSE(endedDuringSave) << "a click reached the dialog during the save";
    RunEventsUntil([&] { return dlg.HasEnded(); }, 20s);
    EXPECT_TRUE(dlg.HasEnded()) << "the click made during the save was lost";

    const auto wav = ReadWav((folder / TakeFileName(CTime(LocalTime(10, 0, 5))).str()).string());
    ASSERT_TRUE(wav) << "no readable file was saved";
    EXPECT_EQ(static_cast<std::uint64_t>(wav->frames), kFrames);
    EXPECT_EQ(FirstCounterBreak(*wav, 0), -1) << "the saved file is not the whole take";
}

} // namespace
} // namespace nivora::test
