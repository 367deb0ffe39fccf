// Close requests of the application window and the interrupt key.
//
// A request may arrive at any moment (on POSIX: SIGHUP and SIGTERM close the
// window, SIGINT is the interrupt key); arriving only records it. It takes
// effect at the next safe point of the run, where DeliverCloseRequests is
// called: console output, key waits, boxes, and the start of navigation
// operations of the work areas; never in the middle of a table write.
#pragma once

namespace platform {

// Records a close request of the application window (safe in a signal handler).
void RequestWindowClose();
// Records a press of the interrupt key (safe in a signal handler).
void RequestInterrupt();

// At a safe point: a pending close request runs the application window's
// close callback (a window without one, or no window, ends the program with
// status 1); a pending interrupt ends the program with status 1 (ErrorLevel 1
// and Quit) while the cancel key is enabled and is dropped while it is
// disabled. A request that arrives while a callback runs waits for the next
// safe point.
void DeliverCloseRequests();
bool CloseRequestPending();

// Tests: the signals back to their default handling, nothing pending.
void ResetCloseRequestsForTests();

}  // namespace platform
