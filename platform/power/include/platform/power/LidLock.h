#pragma once
// Public: the program (app/, recording/, ui/) may include this header.
//
// Keeping a closed lid from suspending the computer while a take is due:
// after any resume, logind suspends a closed laptop again within seconds,
// whatever "sleep" locks are held, unless its "handle-lid-switch" lock is
// held. The original platform had no such need; this is the seam it lacks.
//
// Contract:
// - Called on the user-interface thread; both return at once. The lock is
//   taken and let go on the keep-awake thread (KeepAwake.h), in the order
//   the calls were made, so no bus, however slow, holds the caller.
// - The lock is logind's "handle-lid-switch" block lock, a file
//   descriptor: letting go closes it, and it closes with the process
//   however the process ends. An active local user takes it without a
//   password.
// - Where a desktop's power manager handles the lid itself (KDE, Xfce by
//   default), logind leaves the lid to it and this lock changes nothing.
// - Failure is no error: when logind refuses or is missing, nothing is
//   held, the program goes on as before, and one line (at most one per
//   process) says why on stderr.
namespace nivora {

// Asks that a closed lid not suspend the computer until ReleaseLid. `who`
// and `why` are shown to the user (`systemd-inhibit --list`). Does nothing
// while it is already asked for.
void HoldLid(const char* who, const char* why);

// A closed lid suspends as the user set again. Does nothing when the lid is
// not asked for.
void ReleaseLid();

} // namespace nivora
