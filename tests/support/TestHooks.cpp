/*
 * Puts every process-wide test hook back to its default, from the clock source and scripted user
 * to the device hooks, input choice, power holds and file naming, so that the listener in TestMain
 * can call it before and after each test.
 */
#include "tests/support/TestHooks.h"

#include "platform/audio/InputChoice.h"
#include "platform/audio/SuspendClock.h"
#include "platform/framework/Clock.h"
#include "platform/framework/HelpViewer.h"
#include "platform/framework/SystemMenu.h"
#include "platform/framework/UserSeam.h"
#include "platform/mci/MciTesting.h"
#include "platform/power/PowerTesting.h"
#include "platform/posix/Files.h"

namespace nivora::test {

void ResetTestHooks()
{
    SetClockForTesting({});
    SetUserForTesting(nullptr);
    SetHelpObserverForTesting({});
    SetSystemMenuDriverForTesting({});
    mci::SetMciCommandHook({});
    mci::ResetMciDevices();
    audio::UseDefaultInput();
    audio::SetSuspendedSecondsForTesting({});
    power::ResetKeepAwake();
    power::ResetLidLock();
    power::ResetWake();
    // Unlike the setters above, this one takes a flag, and true is the value every test then
    // starts from.
    posix::SetUnnamedFilesForTesting(true);
}

} // namespace nivora::test
