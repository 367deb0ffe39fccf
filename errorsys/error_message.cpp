/*
 * Builds the message text of a failure as labelled lines, with severity, subsystem and sub-code on
 * the first. Each later line brings its own leading ";", so an optional part can be left out
 * without a gap. A missing subsystem or sub-code shows as question marks, whereas an absent
 * description, file name or operation drops its line.
 */
#include "platform/callstack/callstack.h"
#include "platform/text/cp852.h"
#include "errorsys/errorsys.h"

namespace errorhandling {

using namespace platform::literals;

namespace {
constexpr int kWrapWidth = 50;

// A number written in decimal without leading blanks.
std::string Decimal(const platform::Value& v) {
  if (v.IsNumber()) return platform::NumberToText(v.number());
  return v.IsNil() ? std::string() : platform::Var2Char(v);
}

// A member's value joined to its label; no value gives nothing.
std::string AsText(const platform::Value& v) {
  return v.IsNil() ? std::string() : platform::Var2Char(v);
}
}  // namespace

std::string ErrorMessage(const platform::ErrorPtr& oError) {
  ROUTINE("ERRORMESSAGE");
  std::string cMessage;

  if (oError->severity.number() > 1)
    cMessage = "Błąd       : "_cp;
  else
    cMessage = "Ostrzeżenie: "_cp;

  if (oError->subSystem.IsText())
    cMessage += oError->subSystem.text();
  else
    cMessage += "????";

  if (oError->subCode.IsNumber())
    cMessage += "/" + Decimal(oError->subCode);
  else
    cMessage += "/????";

  if (oError->description.IsText()) {
    cMessage += ";Opis       : "_cp;
    cMessage += oError->description.text();
  }

  if (!oError->fileName.Empty()) {
    cMessage += ";Plik       : "_cp;
    cMessage += AsText(oError->fileName);
  }

  if (!oError->operation.Empty()) {
    cMessage += ";Działanie  : "_cp;
    cMessage += AsText(oError->operation);
  }

  cMessage += ";Id wątku   : "_cp;
  cMessage += Decimal(oError->thread);

  const platform::Value& cargo = oError->cargo;
  // A list of exactly three is the shape standardeh builds when the database session reports an
  // error: the former cargo, the error code and the error message. The code is left out here, and
  // other cargo adds nothing.
  if (cargo.IsList() && cargo.list().size() == 3) {
    const platform::List& session = cargo.list();
    if (session[0].IsText())
      cMessage += ";" + LineSplit(session[0].text(), kWrapWidth);
    cMessage += ";" + LineSplit(AsText(session[2]), kWrapWidth);
  }

  return cMessage;
}

}  // namespace errorhandling
