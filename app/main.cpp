// The program's entry. The command line is read before anything else: the
// usage, the version and a command line the program does not take are
// answered on the standard streams, with no set-up run, no window and no file
// touched. Otherwise the platform's start-up runs the three set-up routines,
// each once, in this order — the error handler first, so that it catches every
// later failure, then the table engines, then the console window — and then
// the run's main routine. The program ends when main returns.
//
// With --restore [N] the main routine is the undo of repairs (company N, or
// every company) instead of the repair; its exit statuses are the run's.
//
// Exit status: 0 after a completed run; 2 when the base table is held by
// someone else; 1 after a reported failure (the handler's break, or its own
// exit status on the path without a window); 64 for a command line with an
// unknown option or a stray argument. The check (--check) answers 0 when a
// repair would change nothing, 3 when it would or something is damaged, 1
// after a failure.
#include "appsys/appsys.h"
#include "appsys/command_line.h"
#include "dbesys/dbesys.h"
#include "errorsys/errorsys.h"
#include "platform/error/error.h"
#include "platform/workarea/workarea.h"
#include "repair/check_run.h"
#include "repair/company_scan.h"
#include "repair/restore_run.h"

int main(int argc, char** argv) {
  const platform::cmdline::CommandLine commandLine = appsys::ReadCommandLine(argc, argv);
  if (auto answered = appsys::AnswerCommandLine(commandLine)) return *answered;
  // The check (--check, --json) reads only: it needs the engines and the
  // collation, but no window, no error log and no mail; its lines go to
  // standard output.
  if (commandLine.mode == appsys::kCheck) {
    try {
      dbeSys();
      return repair::CheckRun(commandLine.Has("--json"));
    } catch (...) {
      return 1;
    }
  }

  int status = 0;
  try {
    errorsys();
    dbeSys();
    AppSys();
    if (commandLine.mode == appsys::kRestore) {
      status = repair::RestoreRun(static_cast<int>(commandLine.number.value_or(0)));
    } else {
      repair::main();
      status = platform::ErrorLevel();
    }
  } catch (const platform::QuitException& q) {
    status = q.status;
  } catch (const platform::BreakException&) {
    status = 1;
  }
  try {
    if (platform::FailureEndedRun()) {
      // The failure that ended the run has been reported. The tables are
      // still closed and their changes written, but a failure while closing
      // them is only written on standard error: it must not bring a second
      // box, question and mail, nor take the first failure's place in the log.
      platform::FailuresOnStderr closing("closing the tables after the reported failure");
      platform::DbCloseAll();
    } else {
      platform::DbCloseAll();
    }
  } catch (...) {
    status = status == 0 ? 1 : status;
  }
  return status;
}
