#pragma once
// Test seam of the keep-awake hold. The product never calls these; the
// program may not include this header.
#include <cstddef>
#include <string>
#include <sys/types.h>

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

// The wake alarm (Wake.h). Waits until every call made so far has been
// carried out on the wake thread.
void SettleWake();
// No alarm wanted, no helper running, the default helper path, and the one
// line on stderr may be written again. Waits for the wake thread.
void ResetWake();
// The helper the wake thread starts from now on; empty: the installed one.
void SetWakeHelperForTesting(const std::string& path);
// The helper process running now, -1 when none.
pid_t WakeHelperPid();

// The lid lock (LidLock.h). Waits until every call made so far has been
// carried out on the keep-awake thread.
void SettleLidLock();
// Nothing held or asked for, and the one line on stderr may be written
// again. Waits for the keep-awake thread.
void ResetLidLock();
// Whether the program holds the lock's descriptor, once every call so far
// is carried out: logind learns of a close only a moment later.
bool LidLockHeld();

} // namespace nivora::power
