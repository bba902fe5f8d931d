#pragma once
// For the framework and the platform's other pieces; the program never names
// it. The one way in for what reaches a window from somewhere other than the
// person at the desk, and the one way to nest a loop.
//
// The user-interface thread is in one of three states: serving its loop,
// serving a loop nested in a handler (a message box, a modal dialog, a menu),
// or waiting for long work (LongWork.h) in a loop that takes no input. What
// each state owes an event that is not user input is decided here, so that a
// new source (a timer, a signal, a bus, code pressing a button) only hands
// its events in:
// - a nested loop gets the ticks of the timer whose handler opened it, as the
//   original platform delivers them (Qt would not fire that timer again);
// - a wait for long work gets nothing: the events come once the work is done,
//   in the order they arrived, as after a blocking call.
// Both functions are for the user-interface thread only.
#include <functional>

class QObject;

namespace nivora {

// Runs `exec`, which runs a nested loop and returns when it ends, once the
// handlers running now have handed over to that loop.
void RunNestedLoop(const std::function<void()>& exec);

// For a source whose next event Qt holds back while a handler of the last
// one runs (a timer): runs `handler`, and should it nest a loop, `handOver`
// first, so that the source can register afresh there.
void RunHandingOverToNestedLoops(const std::function<void()>& handler, std::function<void()> handOver);

// How a source's events pile up while they are held back.
enum class Piling {
    Each, // every event is delivered (a press, a signal)
    One,  // like WM_TIMER: while one is held or on its way, more are dropped
};

// Delivers one event that is not user input: `act` runs now, or, while the
// thread waits for long work, is held and then posted to the loop once the
// outermost wait is over, after the events held before it. A held event goes
// with `context` when that is deleted first. For Piling::One, `context`
// stands for the source: each context has at most one such source.
void DeliverNonInput(QObject* context, std::function<void()> act, Piling piling = Piling::Each);

} // namespace nivora
