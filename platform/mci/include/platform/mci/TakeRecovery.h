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
//   classic size limit, never over an existing file. It goes where `path`
//   says for the moment its last audio was written; when that file exists,
//   the paths of the following seconds are tried.
// - `path` gives device paths (platform/mci/DevicePath.h: "c:\" is home),
//   built by the program as it builds those of its saves. It is called on
//   the recovery thread, never on the user-interface thread, and may run
//   while the dialog runs: it must use only what it captured by value and
//   functions that are safe to call from another thread. It is called once
//   for each take to save, and again for each following second tried.
// - One line on stderr for each take saved, naming the file; one for each
//   that stays in the cache folder, saying where and why. Those stay to be
//   tried again at the next start, removed no sooner than any take left
//   there (30 days after they were last written).
#include <ctime>
#include <functional>
#include <string>

namespace nivora {

// The device path (folder and file name) a take whose last audio was written
// at `moment` is saved to.
using TakePath = std::function<std::string(std::time_t moment)>;

void RecoverInterruptedTakes(TakePath path);

} // namespace nivora
