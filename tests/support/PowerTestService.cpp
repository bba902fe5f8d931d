// A stand-in for the desktop portal's Inhibit interface or for logind's
// Manager.Inhibit, on a bus the tests start. It logs every question and
// every release, one line each, to a file the test reads:
//   ready                          the service name is owned
//   inhibit <a>|<b>|<c>[|<d>]      a question, its arguments as received
//   held                           a hold was granted (the answer sent)
//   released close|gone            portal: Close called; the asker left
//   released                       logind: the lock's descriptor closed
//
//   nivora_test_power_service portal|logind <bus address> <log file> [grant|never|refuse|late]
// never: the question gets no answer; refuse: an access-denied error;
// late: the answer comes a second later.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <unistd.h>

namespace {

const QString kBus = QStringLiteral("service");
std::FILE* g_log = nullptr;
QString g_answers;

void Log(const QString& line)
{
    std::fprintf(g_log, "%s\n", line.toUtf8().constData());
    std::fflush(g_log);
}

// Answers a question now, later, with an error or never, as the test chose.
void Answer(const QDBusMessage& question, std::function<QVariant()> grant)
{
    question.setDelayedReply(true);
    if (g_answers == QLatin1String("never"))
        return;
    if (g_answers == QLatin1String("refuse")) {
        QDBusConnection(kBus).send(question.createErrorReply(QDBusError::AccessDenied, QStringLiteral("refused")));
        return;
    }
    auto send = [question, grant] {
        QDBusConnection(kBus).send(question.createReply(grant()));
        Log(QStringLiteral("held"));
    };
    if (g_answers == QLatin1String("late"))
        QTimer::singleShot(1000, send);
    else
        send();
}

class PortalRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    PortalRequest(QString path, QString owner) : path(std::move(path)), owner(std::move(owner)) {}
    void Drop(const char* why)
    {
        Log(QStringLiteral("released ") + QLatin1String(why));
        QDBusConnection(kBus).unregisterObject(path);
        deleteLater();
    }
    const QString path;
    const QString owner;

public slots:
    void Close() { Drop("close"); }
};

class Portal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    Portal()
    {
        watcher.setConnection(QDBusConnection(kBus));
        watcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        // The real portal drops the requests of a client whose connection closes.
        connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& name) {
            for (auto it = requests.begin(); it != requests.end();) {
                if (it->second && it->second->owner == name) {
                    it->second->Drop("gone");
                    it = requests.erase(it);
                } else {
                    ++it;
                }
            }
        });
    }

public slots:
    QDBusObjectPath Inhibit(const QString& window, uint flags, const QVariantMap& options, const QDBusMessage& message)
    {
        Log(QStringLiteral("inhibit %1|%2|%3").arg(window).arg(flags).arg(options.value("reason").toString()));
        const QString sender = message.service();
        watcher.addWatchedService(sender);
        Answer(message, [this, sender] {
            QString client = sender;
            client.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
            const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/t%2").arg(client).arg(++serial);
            auto* request = new PortalRequest(path, sender);
            QDBusConnection(kBus).registerObject(path, request, QDBusConnection::ExportAllSlots);
            requests[path] = request;
            // The asker may already be gone (a late answer): drop at once, as the portal does.
            if (!QDBusConnection(kBus).interface()->isServiceRegistered(sender)) {
                request->Drop("gone");
                requests.erase(path);
            }
            return QVariant::fromValue(QDBusObjectPath(path));
        });
        return {};
    }

private:
    QDBusServiceWatcher watcher;
    std::map<QString, QPointer<PortalRequest>> requests;
    int serial = 0;
};

class Logind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode,
                                    const QDBusMessage& message)
    {
        Log(QStringLiteral("inhibit %1|%2|%3|%4").arg(what, who, why, mode));
        Answer(message, [] {
            // As logind does: the asker gets the writing end of a pipe; the
            // lock lasts until every copy of it is closed.
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0)
                return QVariant();
            const QDBusUnixFileDescriptor handed(ends[1]);
            ::close(ends[1]);
            auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read);
            QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd = ends[0]] {
                char byte;
                if (::read(fd, &byte, 1) > 0)
                    return;
                Log(QStringLiteral("released"));
                notifier->setEnabled(false);
                ::close(fd);
                notifier->deleteLater();
            });
            return QVariant::fromValue(handed);
        });
        return {};
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s portal|logind <bus address> <log file> [grant|never|refuse|late]\n", argv[0]);
        return 2;
    }
    const QString kind = QString::fromUtf8(argv[1]);
    g_answers = argc > 4 ? QString::fromUtf8(argv[4]) : QStringLiteral("grant");
    g_log = std::fopen(argv[3], "a");
    if (!g_log)
        return 2;
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(argv[2]), kBus);
    if (!bus.isConnected()) {
        std::fprintf(stderr, "cannot connect: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    Portal* portal = nullptr;
    Logind* logind = nullptr;
    bool ok = false;
    if (kind == QLatin1String("portal")) {
        portal = new Portal;
        ok = bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal, QDBusConnection::ExportAllSlots)
             && bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    } else if (kind == QLatin1String("logind")) {
        logind = new Logind;
        ok = bus.registerObject(QStringLiteral("/org/freedesktop/login1"), logind, QDBusConnection::ExportAllSlots)
             && bus.registerService(QStringLiteral("org.freedesktop.login1"));
    }
    if (!ok) {
        std::fprintf(stderr, "cannot serve %s\n", argv[1]);
        return 1;
    }
    Log(QStringLiteral("ready"));
    return app.exec();
}

#include "PowerTestService.moc"
