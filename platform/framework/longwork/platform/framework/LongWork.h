#pragma once
// For the platform's other pieces (the device, the power hold); the program
// never names it. Work the user-interface thread waits for, done elsewhere.
//
// RunLongWork returns only once `work` has returned, exactly as if the caller
// had done the work itself, so a handler that waits for a device command sees
// no change in what happens when. Called on the user-interface thread, the
// work runs on a thread of its own while the caller sits in a loop that takes
// no user input: the windows repaint and answer the window manager and the
// accessibility bus, but no key, click or close request reaches them. Nor
// does anything the blocking call would have held back: a window timer's
// tick, the end of the session, the end of a group of settings writes. Those
// wait, and come once the work is done, as they would have after a blocking
// call; a source of such events hands them to DeliverNonInput (EventGate.h)
// and needs to know nothing of the wait.
//
// Called on any other thread, or with no application, the work runs on the
// calling thread. `work` must not touch windows or anything else that belongs
// to the user-interface thread; an exception it throws is thrown again here.
#include <functional>

namespace nivora {

void RunLongWork(const std::function<void()>& work);

} // namespace nivora
