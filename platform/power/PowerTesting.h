#pragma once
// Test seam of the keep-awake hold. The product never calls these; the
// program may not include this header.
#include <cstddef>

namespace nivora::power {

// Back to the product's state at start-up: every hold and every request in
// flight is dropped at once (fds closed, bus connections closed), nothing
// is asked for, and the one line on stderr may be written again.
void ResetKeepAwake();

// Holds that still have work: asked, held, or being released. 0 once every
// release has been answered.
std::size_t KeepAwakeRequestsInFlight();

} // namespace nivora::power
