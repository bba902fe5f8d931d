#include "tests/support/RunEvents.h"

#include <QEventLoop>
#include <QTimer>

namespace nivora::test {

bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QEventLoop loop;
    QTimer poll;
    bool held = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            held = true;
            loop.quit();
        }
    });
    poll.start(20);
    if (limit > std::chrono::milliseconds::zero())
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
    return held;
}

} // namespace nivora::test
