// The program's entry. The command line is read before anything else: the
// usage, the version and a command line the program does not take are
// answered on the standard streams, with no set-up run, no window and no file
// touched. Otherwise the run (app/run) does the three set-up routines — the
// error handler, the table engines, the console window — the run's main
// routine and the close of every table. The program ends when main returns.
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
#include "app/run/run.h"
#include "appsys/command_line.h"
#include "dbesys/dbesys.h"
#include "repair/check_run.h"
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

  if (commandLine.mode == appsys::kRestore) {
    const int company = static_cast<int>(commandLine.number.value_or(0));
    return app::Run(app::SetUp, [company] { return repair::RestoreRun(company); });
  }
  return app::Run();
}
