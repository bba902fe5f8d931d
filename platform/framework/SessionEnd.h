#pragma once
// Framework internal (the program may not include it; the program entry and
// the tests that run the program in a process of its own call it): the end of
// the session.
//
// The original platform tells the main window that the session ends (logoff,
// shutdown) with WM_ENDSESSION, and the process is gone once its handler
// returns. Here the session ends with SIGTERM, SIGHUP or SIGINT (shutdown,
// logout, the terminal closed, Ctrl+C) or with the loss of the display (the X
// server or the compositor gone). Each is turned into WM_ENDSESSION with
// bEnding TRUE, sent to the application's main window on the user-interface
// thread from whatever loop runs there (a message box's included); then the
// process ends: a signal by its default action, the lost display by Qt's own
// exit. No window is shown or touched on the way. Qt's Wayland plugin reports
// the loss on its event thread and exits from there: that thread is held
// until the handler has run on the user-interface thread.
namespace nivora {

// Call once, on the user-interface thread, once the QApplication exists.
// Signals are caught by an async-signal-safe handler that only writes to a
// pipe; the pipe is read by the event loop.
void WatchSessionEnd();

} // namespace nivora
