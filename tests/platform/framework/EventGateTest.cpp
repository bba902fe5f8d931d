// The gate every source of events that is not user input goes through: what
// it hands in during a wait for long work comes after the work, in order, and
// a loop nested through it is served the ticks of the timer that opened it.
// The sources here are new ones, made of plain Qt timers, so the test shows
// what a source gets from the gate alone.
#include "TestDialog.h"

#include "platform/framework/EventGate.h"
#include "platform/framework/LongWork.h"
#include "tests/support/GuiTest.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fwtest {
namespace {

using namespace std::chrono_literals;
using nivora::Piling;

class EventGateTest : public nivora::test::GuiTest {
protected:
    // Hands in one step of `steps` per round of a real timer's loop, so that
    // each event arrives in a round of its own, as from a real source.
    void HandInOnePerRound(std::vector<std::function<void()>> steps)
    {
        m_steps = std::move(steps);
        m_handedIn = 0;
        QObject::connect(&m_source, &QTimer::timeout, [this] {
            if (m_handedIn < static_cast<int>(m_steps.size())) {
                m_steps[m_handedIn]();
                ++m_handedIn;
            }
        });
        m_source.start(1);
    }

    // On the work's thread: until every step is handed in, or 20 s.
    bool WaitUntilAllHandedIn() const
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (m_handedIn.load() < static_cast<int>(m_steps.size())) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Lets the loop deliver everything posted before this call.
    static void RunPostedEvents()
    {
        bool reached = false;
        QTimer::singleShot(0, [&] { reached = true; });
        ASSERT_TRUE(nivora::test::RunEventsUntil([&] { return reached; }, 20s));
    }

    QTimer m_source;
    std::vector<std::function<void()>> m_steps;
    std::atomic<int> m_handedIn{0};
};

// Events of two sources arrive during the work: none acts before the waiting
// handler has gone on, then they act in the order they came. A source that
// piles like a timer is heard once; one whose object is gone is not heard.
TEST_F(EventGateTest, EventsHandedInDuringTheWorkActAfterItInTheOrderTheyCame)
{
    std::vector<std::string> log;
    std::atomic<int> acted{0};
    QObject presses, ticks;
    auto* gone = new QObject;
    auto event = [&](QObject* context, const char* name, Piling piling) {
        return [&, context, name, piling] {
            nivora::DeliverNonInput(context, [&, name] {
                log.emplace_back(name);
                ++acted;
            }, piling);
        };
    };
    HandInOnePerRound({
        event(&presses, "press 1", Piling::Each),
        event(&ticks, "tick", Piling::One),
        event(gone, "from a deleted object", Piling::Each),
        event(&ticks, "tick again", Piling::One),
        event(&presses, "press 2", Piling::Each),
        [&] { delete gone; },
        event(&ticks, "tick once more", Piling::One),
    });

    bool allHandedIn = false;
    int actedDuringWork = -1;
    nivora::RunLongWork([&] {
        allHandedIn = WaitUntilAllHandedIn();
        actedDuringWork = acted.load();
    });
    const int actedWhenReturned = acted.load();
    RunPostedEvents();

    ASSERT_TRUE(allHandedIn);
    EXPECT_EQ(actedDuringWork, 0) << "an event acted while the thread waited for the work";
    EXPECT_EQ(actedWhenReturned, 0) << "an event acted before the waiting handler went on";
    EXPECT_EQ(log, (std::vector<std::string>{ "press 1", "tick", "press 2" }));
}

// Outside a wait an event acts at once; a source that piles like a timer is
// heard again once its held event has acted.
TEST_F(EventGateTest, OutsideAWaitEventsActAtOnce)
{
    QObject ticks;
    int acted = 0;
    nivora::DeliverNonInput(&ticks, [&] { ++acted; }, Piling::One);
    EXPECT_EQ(acted, 1);

    HandInOnePerRound({ [&] { nivora::DeliverNonInput(&ticks, [&] { ++acted; }, Piling::One); } });
    nivora::RunLongWork([&] { WaitUntilAllHandedIn(); });
    RunPostedEvents();
    EXPECT_EQ(acted, 2);
    nivora::DeliverNonInput(&ticks, [&] { ++acted; }, Piling::One);
    EXPECT_EQ(acted, 3) << "the source was left marked as held";
}

// The handler goes from one wait straight into another: what was held
// through the first is posted when it ends, but the loop that would serve it
// is the second wait's, so it is held again until that one is over too.
TEST_F(EventGateTest, AnEventHeldThroughOneWaitIsHeldThroughTheNextToo)
{
    std::atomic<int> acted{0};
    QObject source;
    HandInOnePerRound({ [&] { nivora::DeliverNonInput(&source, [&] { ++acted; }); } });
    nivora::RunLongWork([&] { WaitUntilAllHandedIn(); });

    // The second wait lasts until its loop has gone round several times, so
    // that anything posted before it would have been delivered there.
    std::atomic<int> rounds{0};
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { ++rounds; });
    probe.start(1);
    int actedDuringSecondWait = -1;
    nivora::RunLongWork([&] {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (rounds.load() < 10 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        actedDuringSecondWait = acted.load();
    });
    EXPECT_GE(rounds.load(), 10);
    EXPECT_EQ(actedDuringSecondWait, 0) << "a held event acted inside a later wait";
    RunPostedEvents();
    EXPECT_EQ(acted.load(), 1);
}

// Its first tick opens a loop of its own through the gate and stays in it;
// the third tick that reaches it there kills the timer and ends the loop.
class CNestingDlg : public CDialog {
public:
    CNestingDlg() : CDialog(kTemplate) {}

    // Runs a nested loop; sets `end` to what ends it.
    std::function<void(std::function<void()>& end)> loop;
    int nestedTicks = 0;
    bool loopReturned = false;

    void EndLoop()
    {
        if (m_inLoop)
            m_end();
    }

protected:
    afx_msg void OnTimer(UINT_PTR id)
    {
        if (m_inLoop) {
            if (++nestedTicks == 3) {
                KillTimer(id);
                m_end();
            }
        } else if (!loopReturned) {
            m_inLoop = true;
            nivora::RunNestedLoop([this] { loop(m_end); });
            m_inLoop = false;
            loopReturned = true;
        }
        CDialog::OnTimer(id);
    }

    DECLARE_MESSAGE_MAP()

private:
    bool m_inLoop = false;
    std::function<void()> m_end;
};

BEGIN_MESSAGE_MAP(CNestingDlg, CDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

struct NestedLoop {
    const char* name;
    std::function<void(std::function<void()>& end)> run;
};

void PrintTo(const NestedLoop& loop, std::ostream* out)
{
    *out << loop.name;
}

class NestedLoopTicks : public nivora::test::GuiTest, public ::testing::WithParamInterface<NestedLoop> {
protected:
    void TearDown() override
    {
        dlg.DestroyWindow();
        GuiTest::TearDown();
    }
    CNestingDlg dlg;
};

// Loops the framework itself never opens: a source of loops needs only the
// gate for the ticks to reach them.
TEST_P(NestedLoopTicks, TheTimerThatOpenedTheLoopTicksInsideIt)
{
    ASSERT_TRUE(dlg.Create(kTemplate));
    dlg.loop = GetParam().run;
    // Should the ticks never come, the loop is ended anyway so the test ends.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] { dlg.EndLoop(); });
    rescue.start(10000);
    dlg.SetTimer(1, 20, nullptr);
    ASSERT_TRUE(nivora::test::RunEventsUntil([&] { return dlg.loopReturned; }, 20s));
    EXPECT_EQ(dlg.nestedTicks, 3);
    EXPECT_FALSE(dlg.IsTimerRunning(1));
}

INSTANTIATE_TEST_SUITE_P(
    Loops, NestedLoopTicks,
    ::testing::Values(
        NestedLoop{ "MessageBox",
                    [](std::function<void()>& end) {
                        QMessageBox box(QMessageBox::Warning, QStringLiteral("caption"), QStringLiteral("text"));
                        end = [&box] { box.accept(); };
                        box.exec();
                    } },
        NestedLoop{ "EventLoop",
                    [](std::function<void()>& end) {
                        QEventLoop loop;
                        end = [&loop] { loop.quit(); };
                        loop.exec(QEventLoop::DialogExec);
                    } }),
    [](const ::testing::TestParamInfo<NestedLoop>& info) { return std::string(info.param.name); });

} // namespace
} // namespace fwtest
