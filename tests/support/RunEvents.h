#pragma once
// Running the real event loop from a test, written once for every test.
#include <chrono>
#include <functional>

namespace nivora::test {

// Runs the event loop (real timers, D-Bus answers, deferred deletions) until
// `done` holds or `limit` has passed (no limit when it is zero); returns
// whether `done` held. `done` is looked at first, then every 5 ms.
bool RunEventsUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::milliseconds::zero());

} // namespace nivora::test
