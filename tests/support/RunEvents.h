#pragma once
// Waiting in tests without blocking the event loop: the one helper every
// fixture uses, so that D-Bus answers, timers and deferred deletions keep
// flowing while a test waits for them.
#include <chrono>
#include <functional>

namespace nivora::test {

// Runs the event loop, real timers and all, until `done` holds or `limit`
// has passed (no limit when it is zero); returns whether `done` held.
bool RunEventsUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::milliseconds::zero());

} // namespace nivora::test
