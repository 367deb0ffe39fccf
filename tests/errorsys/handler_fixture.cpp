/*
 * Turns the ways a raised failure can end, an answer, a break or a quit, into an Outcome that a
 * test can compare, and gives the tests a reset platform before and after.
 */
#include "handler_fixture.h"

namespace errortest {

Outcome Raise(const platform::ErrorPtr& e, platform::Here here) {
  platform::AtLine(here);
  Outcome out;
  try {
    out.answer = platform::RaiseError(e);
    out.kind = Outcome::Answered;
  } catch (const platform::BreakException& b) {
    out.kind = Outcome::Broke;
    out.broke = b.value;
  } catch (const platform::QuitException& q) {
    out.kind = Outcome::Quit;
    out.status = q.status;
  }
  return out;
}

void HandlerTest::SetUp() {
  testsupport::ResetPlatform();
  platform::ResetSessionsForTests();
  platform::ConsoleResetForTests();
  platform::SetAppWindow(nullptr);
  cd_.emplace(dir_.path());
  errorsys();
}

void HandlerTest::TearDown() {
  // Done while dir_, a member that outlives this call, still exists.
  cd_.reset();
  platform::SetAppWindow(nullptr);
  platform::ResetSessionsForTests();
  platform::ConsoleResetForTests();
  testsupport::ResetPlatform();
}

}  // namespace errortest
