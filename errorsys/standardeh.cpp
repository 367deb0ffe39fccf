/*
 * Turns a failure into a quiet answer or the end of the run. The quiet kinds are answered first,
 * before anything is shown or logged. For the rest, the database session's last error goes into
 * the cargo before the text is built, because ErrorMessage reads it from there, and the log is
 * written before the break or quit.
 */
#include "platform/callstack/callstack.h"
#include "platform/console/dialogs.h"
#include "platform/session/session.h"
#include "platform/text/cp852.h"
#include "errorsys/errorsys.h"

namespace errorhandling {

using namespace platform::literals;

namespace {
// The type test comes first, so a member without a number simply does not match.
bool IsNumber(const platform::Value& v, double n) { return v.IsNumber() && v.number() == n; }
bool IsTrue(const platform::Value& v) { return v.IsLogical() && v.logical(); }
}  // namespace

std::string FailureText(const platform::ErrorPtr& oError) {
  std::string cMessage = ErrorMessage(oError);
  if (!oError->osCode.Empty()) {
    int osCode = static_cast<int>(oError->osCode.number());
    cMessage += ";Błąd systemu operacyjnego: "_cp;
    cMessage += platform::NumberToText(oError->osCode.number());
    cMessage += ";";
    cMessage += platform::DosErrorMessage(osCode);
  }
  return cMessage;
}

platform::Value standardeh(const platform::ErrorPtr& oError) {
  ROUTINE("STANDARDEH");

  // The quiet cases.
  if (IsNumber(oError->genCode, platform::kErrZeroDiv)) return platform::Value(0);
  if (IsNumber(oError->genCode, platform::kErrOpen) && IsNumber(oError->osCode, platform::kOsSharingViolation) &&
      IsTrue(oError->canDefault))
    return platform::Value(false);
  if (IsNumber(oError->genCode, platform::kErrAppendLock) && IsTrue(oError->canDefault)) return platform::Value(false);

  // The database session.
  platform::SessionPtr oSession = platform::DbSession();
  if (!oSession && platform::IsFunction("DacSession", platform::kFunctionClass)) {
    platform::Value oClass = platform::EvalCall("DacSession()");
    if (auto sessionClass = std::dynamic_pointer_cast<platform::SessionClass>(oClass.object()))
      oSession = sessionClass->getDefault();
  }
  if (oSession && oSession->getLastError() != 0) {
    // The former cargo stays as the first element, so ErrorMessage can still show it when it is
    // text.
    oError->cargo = platform::List{oError->cargo, platform::Value(oSession->getLastError()),
                                   platform::Value(oSession->getLastMessage())};
  }

  // The message text with the operating-system lines.
  std::string cMessage = FailureText(oError);

  // With the application window: the box, the log, the break.
  if (platform::SetAppWindow()) {
    platform::Alert(cMessage, {" ESC "});
    // Level 2 is the last one left out: ERRORLOG is 0, STANDARDEH 1 and (b)ERRORSYS 2, so the
    // logged stack starts at level 3.
    ErrorLog(oError, 2);
    platform::Break(platform::Value(std::shared_ptr<platform::Object>(oError)));
  }

  // Without it: the log, exit status 1, quit.
  ErrorLog(oError, 2);
  platform::ErrorLevel(1);
  platform::Quit();
}

}  // namespace errorhandling
