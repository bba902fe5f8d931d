#pragma once
// Public: the program (app/, recording/, ui/) may include this header.
//
// The moment a take was due to end, told to the device just before the stop
// that ends it. On the original machine the stop came at the end second. Here
// the computer may sleep through that second, and the tick that ends the take
// comes after the resume: told when the take was due to end, the device ends
// it there (the slept time being silence up to it), not at the resume.
//
// Contract:
// - User-interface thread, right before the stop command for `alias`; it
//   holds for that alias's next stop only, and goes with it.
// - An alias that is not open or not recording ignores it.
// - The take changes only when the computer slept through `dueEnd` (epoch
//   seconds): otherwise the stop ends it where a stop does.
#include <ctime>
#include <string>

namespace nivora {

void TakeDueToEndAt(const std::string& alias, std::time_t dueEnd);

} // namespace nivora
