#pragma once
// Test seam of the command-string interface. The product never calls these.
#include "platform/wintypes.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace nivora::mci {

// Sees every command string, in order, before it is carried out. Returning a
// code makes the command fail with it (and not be carried out); returning
// nothing lets it run. An empty function removes the hook. The hook runs on
// the caller's thread and may not send commands itself.
using MciCommandHook = std::function<std::optional<MCIERROR>(const std::string& command)>;
void SetMciCommandHook(MciCommandHook hook);

// Closes every open alias (ending any capture and dropping the takes), as if
// each had been sent close. For a clean slate between tests.
void ResetMciDevices();

// The number of open aliases.
std::size_t OpenMciDeviceCount();

// True when the alias is recording and its capture has ended by itself (the
// input went away, or the disk refused the take).
bool MciCaptureEnded(const std::string& alias);

// Waits until the work of RecoverInterruptedTakes (TakeRecovery.h) is done.
void WaitForTakeRecovery();

} // namespace nivora::mci
