#pragma once
// Framework internal: what the rest of the framework asks of RunLongWork's
// wait (longwork/platform/framework/LongWork.h).
#include <functional>

namespace nivora {

// True while the user-interface thread waits for long work.
bool WaitingForLongWork();

// Runs `then` on the user-interface thread as soon as the outermost wait has
// ended, before RunLongWork returns. `then` should only post or arm what was
// held, so that it is delivered by the next loop, as after a blocking call.
// Events are held through DeliverNonInput (EventGate.h), not by hand.
void AfterLongWork(std::function<void()> then);

// From now on long work runs on the calling thread, with no loop: the
// display is gone, there is no window to keep alive, and a loop would only
// run into the window system's exit() before the work is done.
void RunLongWorkInPlace();

// Blocks, serving nothing, until the work now waited for has returned: for a
// process about to end on the user-interface thread, so that what the work
// writes is whole before exit() takes the thread that writes it.
void WaitOutLongWork();

} // namespace nivora
