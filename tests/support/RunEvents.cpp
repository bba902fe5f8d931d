/*
 * Alternates checking `done` with a nested event loop quit by a 5 ms single-shot timer, so queued
 * events run between checks.
 */
#include "tests/support/RunEvents.h"

#include <QEventLoop>
#include <QTimer>

namespace nivora::test {

bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // A zero limit never times out.
        if (limit > std::chrono::milliseconds::zero() && std::chrono::steady_clock::now() >= deadline)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace nivora::test
