#pragma once
// The one reset of every process-wide test hook: the clock source, the
// scripted user, the help observer, the window-menu driver, the device's
// command hook, the open devices, the input choice and the keep-awake holds. Every fixture calls it
// on its way in and out, so no test inherits another's replacements.
namespace nivora::test {

void ResetTestHooks();

} // namespace nivora::test
