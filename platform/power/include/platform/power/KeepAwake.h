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
//   both return at once. The request goes out asynchronously (the desktop
//   portal on the session bus, else systemd-logind on the system bus) and a
//   service that is slow or never answers delays nothing; a release that
//   comes before the answer is carried out when the answer lands.
// - Nothing is done, and no bus is connected to, until KeepAwake is called.
// - Failure is no error: when neither service grants the hold, nothing is
//   held, the program goes on as before, and one line (at most one per
//   process) goes to stderr.
// - A hold never outlives the process, however it ends: the portal drops a
//   request whose connection closes, and logind's lock is a file descriptor
//   that closes with the process.
namespace nivora {

// Asks that the desktop not suspend until LetSleep. `who` names the program,
// `why` says what it waits for; the desktop shows them to its user (power
// settings, `systemd-inhibit --list`). A call while a hold is asked for
// replaces it.
void KeepAwake(const char* who, const char* why);

// Lets the desktop suspend again. Does nothing when no hold is asked for.
void LetSleep();

} // namespace nivora
