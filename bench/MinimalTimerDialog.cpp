// The floor of an armed dialog: a minimal Qt dialog with one label, a precise
// 999 ms timer and, each tick, one read of the local time. Nothing else runs.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <ctime>

// Where each tick leaves what it read, so that the read is not optimised away.
int g_second = 0;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("floor"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("armed"), &dialog));
    dialog.show();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [] {
        const time_t now = time(nullptr);
        struct tm local{};
        localtime_r(&now, &local);
        g_second = local.tm_sec;
    });
    timer.start(999);
    return dialog.exec();
}
