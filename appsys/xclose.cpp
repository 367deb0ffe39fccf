#include "appsys/appsys.h"
#include "orvel_lib/orvel_lib.h"
#include "platform/callstack/callstack.h"
#include "platform/error/error.h"
#include "platform/settings/settings.h"
#include "platform/text/cp852.h"

using namespace platform::literals;

void xclose() {
  ROUTINE("XCLOSE");
  // The flag exists from the first request on; an existing one keeps its value.
  platform::Value& wolno_zamykac = platform::PublicDeclare("wolno_zamykac", false);
  // Closing not allowed: say so and let the program go on.
  if (!(wolno_zamykac.IsLogical() && wolno_zamykac.logical())) {
    orvel::SYGNAL(18, 0, "Aby zamknąć program musisz być na głównym menu"_cp, "nspac", 300);
    return;
  }
  // Closing allowed: end the program at once.
  platform::Quit();
}
