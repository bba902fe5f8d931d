// Following the time zone without looking at it each tick.
//
// localtime_r() keeps the rules it read first. tzset() reads them again, but
// only after a stat of the zone file, on every call: once a second while a
// reservation is armed. Instead the zone file's folders are watched (inotify,
// served by the user-interface thread's loop) and TZ is compared with the
// value last applied; tzset() runs only when either moved. Where no watch can
// be set up (no application object, no inotify), every reading looks again,
// as tzset() alone would.
//
// Readings come from any thread (take recovery names its files on its own):
// the state is shared under one lock, and only the user-interface thread,
// whose loop serves the watch, sets it up or takes it down. A reading on
// another thread that finds the rules stale reads them itself, and leaves
// the watch to the next reading on the user-interface thread.
#include "Internal.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace nivora {
namespace {

struct ZoneState {
    std::mutex lock;        // guards everything below
    bool tzSet = false;     // TZ as last applied
    std::string tz;
    bool stale = true;      // the rules may be out of date
    int fd = -1;
    QPointer<QSocketNotifier> notifier;
};

ZoneState& State()
{
    static ZoneState state;
    return state;
}

// The file the C library takes the rules from, as it finds it.
std::string ZoneFile(const char* tz)
{
    if (!tz)
        return "/etc/localtime";
    std::string name = *tz == ':' ? tz + 1 : tz;
    if (name.empty())
        return "/etc/localtime";
    if (name[0] != '/') {
        const char* dir = std::getenv("TZDIR");
        name = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + name;
    }
    return name;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void Unwatch(ZoneState& state)
{
    delete state.notifier.data();
    if (state.fd >= 0)
        close(state.fd);
    state.fd = -1;
}

// Watches the folders of the zone file and of the file it links to, where
// the system replaces it (a new link or file renamed over the old one) or
// rewrites it. Any change there marks the rules stale: a spare tzset() for
// an unrelated file costs nothing that matters.
bool Watch(ZoneState& state, const std::string& file)
{
    Unwatch(state);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    state.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (state.fd < 0)
        return false;
    constexpr uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE
                                  | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
    bool watched = inotify_add_watch(state.fd, FolderOf(file).c_str(), kChanges) >= 0;
    char resolved[PATH_MAX];
    if (realpath(file.c_str(), resolved))
        watched = inotify_add_watch(state.fd, FolderOf(resolved).c_str(), kChanges) >= 0 && watched;
    if (!watched) {
        Unwatch(state);
        return false;
    }
    state.notifier = new QSocketNotifier(state.fd, QSocketNotifier::Read, app);
    QObject::connect(state.notifier.data(), &QSocketNotifier::activated, [] {
        ZoneState& current = State();
        std::lock_guard held(current.lock);
        alignas(inotify_event) char events[4096];
        while (read(current.fd, events, sizeof events) > 0) {
        }
        current.stale = true;
    });
    return true;
}

bool OnUserInterfaceThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

void FollowTimeZone()
{
    ZoneState& state = State();
    std::lock_guard held(state.lock);
    const char* tz = std::getenv("TZ");
    const bool tzMoved = (tz != nullptr) != state.tzSet || (tz && state.tz != tz);
    if (!tzMoved && !state.stale)
        return;
    state.tzSet = tz != nullptr;
    state.tz = tz ? tz : "";
    // Watched before the rules are read, so that a change while they are
    // being read is seen at the next reading. The file itself may have been
    // replaced by a link elsewhere: watch afresh.
    if (OnUserInterfaceThread())
        state.stale = !Watch(state, ZoneFile(tz));
    else
        state.stale = true;
    tzset();
}

} // namespace nivora
