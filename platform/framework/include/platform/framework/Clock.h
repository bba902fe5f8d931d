#pragma once
// The one source of the current time for the whole program. Everything that
// asks "what time is it" (CTime::GetCurrentTime, the clock ticks, file names)
// goes through nivora::Now(), so a test can set the time of day it needs.
#include <ctime>
#include <functional>

namespace nivora {

// Seconds since the epoch: time() unless a test installed a source.
// User-interface thread only.
time_t Now();

// Installs a replacement source; an empty function restores time().
void SetClockForTesting(std::function<time_t()> source);

} // namespace nivora
