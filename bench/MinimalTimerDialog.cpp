// The floor of an armed dialog: a minimal Qt dialog with one label, a precise
// 999 ms timer and, each tick, one read of the local time. Nothing else runs.
// The read is localtime(), which looks at the time zone again each time, as
// a clock that follows a change of zone must; with --zone-once it is
// localtime_r(), which keeps the zone it read first; with --qt it is Qt's own,
// QTime::currentTime().
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <ctime>

// Where each tick leaves what it read, so that the read is not optimised away.
int g_second = 0;

int main(int argc, char** argv)
{
    const QByteArray read = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("floor"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("armed"), &dialog));
    dialog.show();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [zoneOnce = read == "--zone-once", qt = read == "--qt"] {
        if (qt) {
            g_second = QTime::currentTime().second();
            return;
        }
        const time_t now = time(nullptr);
        struct tm local{};
        if (zoneOnce)
            localtime_r(&now, &local);
        else
            local = *localtime(&now);
        g_second = local.tm_sec;
    });
    timer.start(999);
    return dialog.exec();
}
