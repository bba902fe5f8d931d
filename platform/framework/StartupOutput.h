#pragma once
// Holding back what C libraries write straight to the error stream while the
// application object is made, so that a display that cannot be reached is
// reported in one line of our own. Framework-internal: the program never
// includes this. Called on the main thread only, before other threads exist.

namespace nivora {

// From now on, what anything writes to file descriptor 2 is kept aside.
// Does nothing when it is already held or cannot be (then output goes on
// as usual).
void HoldErrorOutput();
// Writes what was kept to the real error stream and stops holding.
void ReleaseHeldErrorOutput();
// Forgets what was kept and stops holding, so that what follows is alone.
void DropHeldErrorOutput();

} // namespace nivora
