// Long work waited for on the user-interface thread: the thread keeps serving
// its loop, but nothing the blocking call would have held back (a window
// timer's tick, the end of a group of settings writes) reaches the program
// before the work is done.
#include "TestDialog.h"

#include "platform/framework/LongWork.h"
#include "platform/framework/SessionEnd.h"
#include "tests/support/GuiTest.h"

#include <QAbstractButton>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace fwtest {
namespace {

using namespace std::chrono_literals;

// Counts the ticks of its window timer; a tick may run long work.
class CTickingDlg : public CDialog {
public:
    CTickingDlg() : CDialog(kTemplate) {}

    std::atomic<int> ticks{0};
    std::function<void()> onFirstTick;

protected:
    afx_msg void OnTimer(UINT_PTR id)
    {
        if (++ticks == 1 && onFirstTick)
            onFirstTick();
        CDialog::OnTimer(id);
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTickingDlg, CDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

class LongWorkTest : public nivora::test::GuiTest {
protected:
    void TearDown() override
    {
        dlg.DestroyWindow();
        GuiTest::TearDown();
    }

    // Waits on the work's thread until the user-interface thread has served
    // `events` rounds of a timer of its own, or 20 s have passed.
    static bool WaitForServedEvents(const std::atomic<int>& served, int events)
    {
        const int from = served.load();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (served.load() - from < events) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    CTickingDlg dlg;
};

// The work runs on another thread while the dialog's thread serves its loop
// (a plain timer fires there), and the handler's own window timer, due many
// times over meanwhile, delivers nothing until the work has returned: then
// one tick, as after a blocking call, and the period after it.
TEST_F(LongWorkTest, TheLoopIsServedButNoTickArrivesDuringTheWork)
{
    ASSERT_TRUE(dlg.Create(kTemplate));
    std::atomic<int> served{0};
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { ++served; });
    probe.start(5);

    bool servedDuringWork = false;
    int ticksDuringWork = -1;
    int ticksWhenReturned = -1;
    std::thread::id workThread;
    dlg.onFirstTick = [&] {
        nivora::RunLongWork([&] {
            workThread = std::this_thread::get_id();
            const int before = dlg.ticks.load();
            // Long enough for several periods of the window timer, counted
            // in events served rather than in time.
            servedDuringWork = WaitForServedEvents(served, 20);
            ticksDuringWork = dlg.ticks.load() - before;
        });
        ticksWhenReturned = dlg.ticks.load();
    };
    dlg.SetTimer(1, 10, nullptr);
    nivora::test::RunEventsUntil([&] { return dlg.ticks.load() >= 4; }, 20s);
    dlg.KillTimer(1);

    EXPECT_TRUE(servedDuringWork) << "the thread served no events while it waited";
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_EQ(ticksDuringWork, 0) << "a tick reached the handler while it waited for the work";
    EXPECT_EQ(ticksWhenReturned, 1) << "a held tick ran before the waiting handler went on";
    EXPECT_GE(dlg.ticks.load(), 4) << "the ticks did not come back after the work";
}

// The ticks that fall due during the work come back as one, not as a pile.
TEST_F(LongWorkTest, TicksDueDuringTheWorkComeBackAsOne)
{
    ASSERT_TRUE(dlg.Create(kTemplate));
    std::atomic<int> served{0};
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { ++served; });
    probe.start(5);
    // A period far longer than what is left of the test once the work ends,
    // so that only a held tick can be the second.
    int ticksAfterWork = -1;
    dlg.onFirstTick = [&] {
        dlg.SetTimer(1, 1, nullptr); // due again at once, and over and over
        nivora::RunLongWork([&] { WaitForServedEvents(served, 20); });
        dlg.SetTimer(1, 60000, nullptr);
        nivora::test::RunEventsUntil([] { return false; }, 300ms);
        ticksAfterWork = dlg.ticks.load() - 1;
    };
    dlg.SetTimer(1, 1, nullptr);
    nivora::test::RunEventsUntil([&] { return ticksAfterWork >= 0; }, 20s);
    dlg.KillTimer(1);
    EXPECT_EQ(ticksAfterWork, 1);
}

// A button pressed during the work by something other than a person (an
// assistive technology's press action, code) reaches the dialog's handler
// only after the work, as after a blocking call.
TEST_F(LongWorkTest, AButtonPressedDuringTheWorkIsHandledAfterIt)
{
    CTestDlg buttons;
    ASSERT_TRUE(buttons.Create(kTemplate));
    auto* go = qobject_cast<QAbstractButton*>(nivora::WidgetOf(buttons.GetDlgItem(kGo)));
    ASSERT_NE(go, nullptr);
    std::atomic<bool> pressed{false};
    QTimer::singleShot(0, go, [&] {
        go->click();
        pressed = true;
    });
    std::size_t handledDuringWork = 99;
    nivora::RunLongWork([&] {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!pressed.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    });
    handledDuringWork = buttons.m_log.size();
    EXPECT_TRUE(pressed.load());
    EXPECT_EQ(handledDuringWork, 0u) << "the press reached the handler while it waited for the work";
    nivora::test::RunEventsUntil([&] { return !buttons.m_log.empty(); }, 20s);
    EXPECT_EQ(buttons.m_log, std::vector<std::string>{ "go" });
    buttons.DestroyWindow();
}

// True when another holder could take the settings folder's lock now; a
// group of settings writes holds it against other copies.
bool SettingsFolderFree()
{
    const int fd = open(nivora::test::ProfilePath().parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

// A handler that stored a setting and then waits for long work has not
// given control back: its group of writes stays held through the work, and
// is let go once the loop is reached after it.
TEST_F(LongWorkTest, AGroupOfSettingsWritesStaysHeldThroughTheWork)
{
    ASSERT_TRUE(SettingsFolderFree());
    ASSERT_TRUE(AfxGetApp()->WriteProfileString("Settings", "Folder", "c:\\"));
    std::atomic<bool> served{false};
    QTimer::singleShot(0, [&] { served = true; }); // after the group's own release is due
    bool freeDuringWork = true;
    nivora::RunLongWork([&] {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!served.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        freeDuringWork = SettingsFolderFree();
    });
    EXPECT_TRUE(served.load());
    EXPECT_FALSE(freeDuringWork) << "the group of writes was let go while the handler waited";
    EXPECT_TRUE(nivora::test::RunEventsUntil(SettingsFolderFree, 20s)) << "the group was never let go";
    nivora::test::RemoveProfile();
}

// Where the end of the session finds the main window: during the work or
// after it.
std::atomic<bool> g_working{false};

class CEndingDlg : public CDialog {
public:
    CEndingDlg() : CDialog(kTemplate) {}

protected:
    afx_msg void OnEndSession(BOOL)
    {
        std::fprintf(stderr, g_working.load() ? "ended during the work\n" : "ended after the work\n");
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CEndingDlg, CDialog)
    ON_WM_ENDSESSION()
END_MESSAGE_MAP()

// The session ends (SIGTERM) while a handler waits for long work: the main
// window hears of it only once the work is done, and then the process ends
// by the signal, as after a blocking call.
TEST_F(LongWorkTest, TheEndOfTheSessionWaitsForTheWork)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CEndingDlg main;
            if (!main.Create(kTemplate))
                std::exit(2);
            AfxGetApp()->m_pMainWnd = &main;
            nivora::WatchSessionEnd();
            std::atomic<int> served{0};
            QTimer probe;
            QObject::connect(&probe, &QTimer::timeout, [&] { ++served; });
            probe.start(5);
            g_working = true;
            nivora::RunLongWork([&] {
                kill(getpid(), SIGTERM);
                WaitForServedEvents(served, 20); // the loop goes round with the signal waiting
            });
            g_working = false;
            nivora::test::RunEventsUntil([] { return false; }, 20s);
            std::exit(0); // the signal never ended the process
        },
        ::testing::KilledBySignal(SIGTERM), "ended after the work");
}

// What the work throws reaches the caller; off the user-interface thread the
// work simply runs on the calling thread.
TEST_F(LongWorkTest, FailureReachesTheCallerAndOtherThreadsRunTheWorkThemselves)
{
    EXPECT_THROW(nivora::RunLongWork([] { throw std::runtime_error("disk gone"); }), std::runtime_error);

    std::thread::id caller;
    std::thread::id ran;
    std::thread other([&] {
        caller = std::this_thread::get_id();
        nivora::RunLongWork([&] { ran = std::this_thread::get_id(); });
    });
    other.join();
    EXPECT_EQ(ran, caller);
}

} // namespace
} // namespace fwtest
