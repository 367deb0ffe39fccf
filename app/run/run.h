// The run of the program from its set-up on: the set-up routines, the run's
// main routine, and the close of every table at the end. The program's entry
// calls it after the command line; the test harnesses call it too, with the
// set-up they need, so that what a run does at its end is the program's own.
#pragma once

#include <functional>

namespace app {

// The program's set-up, each routine once, in this order: the error handler
// first, so that it catches every later failure, then the table engines, then
// the console window.
void SetUp();

// The repair's main routine; its exit status is the run's error level.
int Repair();

// Runs setUp and the main routine (the repair, or the undo of repairs), then
// closes every table (their
// changes written also after a failure) and answers the exit status: 0 after a
// completed run or the run's error level, the status the run quit with, 1
// after a reported failure (the handler's break) or a failure while closing.
// A failure while closing after a reported failure is written only on
// standard error: it must not bring a second box, question and mail, nor take
// the first failure's place in the log.
int Run(const std::function<void()>& setUp = SetUp, const std::function<int()>& routine = Repair);

}  // namespace app
