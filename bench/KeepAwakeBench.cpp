// How long asking for and releasing the keep-awake hold stalls the calling
// (user-interface) thread, against a blocking D-Bus call asking the same
// service the same question: the time a synchronous request would freeze the
// dialog. Private buses with the real gnome-session or the tests' stand-in
// services; one row per situation the program meets, the last with a
// session bus whose daemon hangs for 3 s (its peer: connecting to it, as a
// blocking connect would on the dialog's thread).
//
//   build/bench/bench_keep_awake [rounds]
#include "platform/power/KeepAwake.h"
#include "platform/power/PowerTesting.h"
#include "tests/support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using nivora::test::Answers;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Situation {
    const char* name;
    bool buses;
    std::optional<Answers> portal;
    std::optional<Answers> logind;
    int rounds;  // a silent portal costs its full answer limit per round
    bool sessionManager = false;
    bool hung = false;  // the session bus daemon is frozen while asking
};

struct Figures {
    std::vector<double> ask, release, peer;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Max(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// The portal's question as one blocking call on a fresh connection (1 s
// limit), the connection closed afterwards.
double BlockingPeer()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address)
        return 0;
    const auto begun = Clock::now();
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("peer"));
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
        call << QString() << 4u << QVariantMap{{QStringLiteral("reason"), QStringLiteral("bench")}};
        if (bus.isConnected())
            bus.call(call, QDBus::Block, 1000);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("peer"));
    return Ms(Clock::now() - begun);
}

Figures Run(const Situation& s)
{
    Figures f;
    nivora::test::PrivateDesktop desktop;
    std::string why;
    if (s.buses && (!desktop.Start(s.portal, s.logind, why) || (s.sessionManager && !desktop.StartSessionManager(why)))) {
        std::fprintf(stderr, "bench_keep_awake: %s\n", why.c_str());
        std::exit(1);
    }
    if (!s.buses) {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nivora-bench-bus", 1);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/nivora-bench-bus", 1);
    }
    auto held = [&] {
        return desktop.portal.Held() + desktop.logind.Held()
               + (s.sessionManager && desktop.sessionManager.SuspendInhibited() ? 1 : 0);
    };
    nivora::power::ResetKeepAwake();
    for (int i = 0; i < s.rounds; ++i) {
        if (s.hung)
            desktop.session.Freeze();
        auto begun = Clock::now();
        nivora::KeepAwake("Nivora", "Nivora: 予約録音 03:00:00-04:00:00");
        f.ask.push_back(Ms(Clock::now() - begun));
        // Let the answer land where one comes, as the armed dialog would.
        if (!s.hung && s.portal != Answers::Never)
            nivora::test::RunEventsUntil([&] { return held() > 0; }, std::chrono::milliseconds(500));
        begun = Clock::now();
        nivora::LetSleep();
        f.release.push_back(Ms(Clock::now() - begun));
        if (s.hung) {
            // What a blocking connect would have cost the dialog: all the
            // time the daemon hangs (thawed after 3 s here).
            std::thread thaw([&] {
                std::this_thread::sleep_for(std::chrono::seconds(3));
                desktop.session.Resume();
            });
            f.peer.push_back(BlockingPeer());
            thaw.join();
        }
        nivora::test::RunEventsUntil([] { return nivora::power::KeepAwakeRequestsInFlight() == 0; },
                                     std::chrono::seconds(40));
        if (!s.hung)
            f.peer.push_back(BlockingPeer());
    }
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const Situation situations[] = {
        {"session manager (gnome-session) holds", true, std::nullopt, Answers::Grant, rounds, true},
        {"portal grants", true, Answers::Grant, Answers::Grant, rounds},
        {"no portal, logind grants", true, std::nullopt, Answers::Grant, rounds},
        {"portal never answers", true, Answers::Never, Answers::Grant, std::min(rounds, 3)},
        {"buses, no service", true, std::nullopt, std::nullopt, rounds},
        {"no bus at all", false, std::nullopt, std::nullopt, rounds},
        {"session bus daemon hung for 3 s", true, Answers::Grant, Answers::Grant, 3, false, true},
    };
    std::printf("Time the calling thread is held, ms (median / max over the rounds)\n");
    std::printf("| Situation | rounds | KeepAwake | LetSleep | blocking call (peer) | peer / KeepAwake (median) |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Situation& s : situations) {
        const Figures f = Run(s);
        const double ratio = Median(f.peer) / std::max(Median(f.ask), 0.001);
        std::printf("| %s | %d | %.2f / %.2f | %.3f / %.3f | %.2f / %.2f | %.1f |\n", s.name, s.rounds,
                    Median(f.ask), Max(f.ask), Median(f.release), Max(f.release), Median(f.peer), Max(f.peer),
                    ratio);
        std::fflush(stdout);
    }
    nivora::power::ResetKeepAwake();
    return 0;
}
