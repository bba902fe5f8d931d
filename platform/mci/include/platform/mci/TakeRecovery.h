#pragma once
// Public: the program (app/, recording/, ui/) may include this header.
//
// Takes cut off by the end of their process (killed, crashed, out of memory,
// a power cut, a session end that could not save) stay in the device's cache
// folder. The original platform wrote the take where a crash lost it; here
// the next start saves each of them where the program saves its takes. The
// second seam the original lacks, beside keeping the desktop awake.
//
// Contract:
// - Called once, on the user-interface thread, as the application starts;
//   returns at once. The work runs on a thread of its own (a copy of a large
//   take never holds up the dialog); the process waits for it when it ends
//   normally.
// - Only takes that no running process holds are touched: a take being
//   recorded or held by a device in any copy of the program is locked by it
//   for as long as that process lives. Two copies started together save
//   each take once.
// - Each take is saved by the device's own rules (platform/mci/TakeSaver.h):
//   its header made to cover every whole frame that reached the disk,
//   linked into place when it can be, copied otherwise, RF64 past the
//   classic size limit, never over an existing file. Its name is `name`
//   applied to the moment its last audio was written; when that name is
//   taken, the following seconds' names are tried.
// - `folder` is a device path (platform/mci/DevicePath.h: "c:\" is home).
// - One line on stderr for each take saved, naming the file; one for each
//   that stays in the cache folder, saying where and why. Those stay to be
//   tried again at the next start, removed no sooner than any take left
//   there (30 days after they were last written).
#include <ctime>
#include <string>

namespace nivora {

// The file name (no folder) for a take whose last audio was written at `moment`.
using TakeNamer = std::string (*)(std::time_t moment);

void RecoverInterruptedTakes(const char* folder, TakeNamer name);

} // namespace nivora
