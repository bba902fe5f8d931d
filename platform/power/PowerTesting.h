#pragma once
// Test seam of the keep-awake hold. The product never calls these; the
// program may not include this header.
#include <cstddef>

namespace nivora::power {

// Back to the product's state at start-up: every hold and every question in
// flight is dropped at once (fds closed, bus connections closed), nothing
// is asked for, and the one line on stderr may be written again. Waits for
// the keep-awake thread.
void ResetKeepAwake();

// Holds that still have work: asked, held, or being released. 0 once every
// release has been carried out.
std::size_t KeepAwakeRequestsInFlight();

// Questions passed over for silence that the service has not yet dealt
// with (a grant that comes late is taken back at once).
std::size_t KeepAwakeLateAnswers();

// The application id given to session managers.
const char* KeepAwakeApplicationId();

} // namespace nivora::power
