/*
 * Turns a set-up and a routine into one exit status, whether they return, quit or break, and then
 * closes the tables.
 */
#include "app/run/run.h"

#include "appsys/appsys.h"
#include "dbesys/dbesys.h"
#include "errorsys/errorsys.h"
#include "platform/error/error.h"
#include "platform/workarea/workarea.h"
#include "repair/company_scan.h"

namespace app {

void SetUp() {
  errorsys();
  dbeSys();
  AppSys();
}

int Repair() {
  repair::main();
  return platform::ErrorLevel();
}

int Run(const std::function<void()>& setUp, const std::function<int()>& routine) {
  int status = 0;
  try {
    setUp();
    status = routine();
  } catch (const platform::QuitException& q) {
    status = q.status;
  } catch (const platform::BreakException&) {
    status = 1;
  }
  try {
    if (platform::FailureEndedRun()) {
      platform::FailuresOnStderr closing("closing the tables after the reported failure");
      platform::DbCloseAll();
    } else {
      platform::DbCloseAll();
    }
  } catch (...) {
    // A failed close changes only a status of 0: a run that quit with 2 still answers 2, while a
    // completed one answers 1.
    status = status == 0 ? 1 : status;
  }
  return status;
}

}  // namespace app
