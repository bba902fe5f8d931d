#pragma once
// Public: the program (app/, recording/, ui/) may include this header.
//
// Waking a suspended computer shortly before a second the program is due to
// act on, so that a reservation records though a closed lid, its owner or a
// low battery put the machine to sleep in between. The original platform
// had no such need; this is the seam it lacks.
//
// Contract:
// - Called on the user-interface thread; both return at once. Starting the
//   helper, reading its status and moving its alarm all happen on a thread
//   of their own, in the order the calls were made.
// - The alarm is held by nivora-wake, a separate helper program that carries
//   the one capability it needs (cap_wake_alarm); Nivora itself is never
//   privileged. Its alarm is a CLOCK_REALTIME_ALARM timer set to wall time,
//   so a clock put right in between still wakes at the due second's lead.
// - The machine is woken kWakeLeadSeconds before the due second: long
//   enough for the desktop, the sound server and a USB input to come back,
//   and far more than the 2 s within which the kernel refuses a suspend.
//   A due second nearer than the lead arms an alarm in the past, which
//   wakes nothing and harms nothing.
// - Failure is no error: when the helper is missing, lacks its capability,
//   or the machine has no wake-capable clock, one line (at most one per
//   process) says so on stderr and nothing else changes. Without a
//   wake-capable clock the alarm is still held: one way through the code.
// - Only suspend is woken from; hibernation and power-off are not.
// - Nothing outlives the process: the helper ends at the end of its input
//   and when the thread that started it goes, and the alarm with it.
#include <ctime>

namespace nivora {

// One minute: resume itself takes a few seconds, but a USB microphone must
// enumerate again and the sound server must notice it and make it the
// default input before the take begins. A minute covers slow machines and
// keeps the time the machine stays awake for nothing short.
constexpr std::time_t kWakeLeadSeconds = 60;

// Asks that the computer be woken kWakeLeadSeconds before `dueSecond`
// (seconds since the epoch), replacing any earlier wish.
void WakeBefore(std::time_t dueSecond);

// No wake is wanted: the helper ends and its alarm with it. Does nothing
// when none is asked for.
void NoWake();

} // namespace nivora
