#pragma once
// Public: the program (app/, recording/, ui/) may include this header.
//
// Keeping the desktop from suspending for idleness while the clock timer
// runs: the one seam the original platform lacks, where nothing suspended a
// machine that had work scheduled. Only suspend is held back; the screen
// still blanks and locks as its owner set it.
//
// Contract:
// - Called on the user-interface thread, inside the running application;
//   both return at once. Every D-Bus step (connecting included) runs on a
//   thread of its own, so a service or bus daemon that is slow, silent or
//   hung delays nothing on the caller's thread; a release that comes before
//   the answer is carried out when the answer lands.
// - A hold counts only once the service that keeps the desktop awake has
//   confirmed it: the session manager, else the power manager, the desktop
//   portal (first in a sandbox), logind last; a refusal, an error or
//   silence moves on to the next.
// - Nothing is done, and no bus is connected to, until KeepAwake is called.
// - Failure is no error: when no service holds, nothing is held, the
//   program goes on as before, and one line (at most one per process),
//   naming what was tried, goes to stderr.
// - A hold never outlives the process, however it ends: every service drops
//   the holds of a connection that closes, and logind's lock is a file
//   descriptor that closes with the process.
namespace nivora {

// Asks that the desktop not suspend until LetSleep. `who` names the program,
// `why` says what it waits for; the desktop shows them to its user (power
// settings, `systemd-inhibit --list`). A call while a hold is asked for
// replaces it.
void KeepAwake(const char* who, const char* why);

// Lets the desktop suspend again. Does nothing when no hold is asked for.
void LetSleep();

} // namespace nivora
