#include "errorsys/errorsys.h"

#include "platform/callstack/callstack.h"

void errorsys() {
  ROUTINE("ERRORSYS");
  // The handler entry is a routine of its own on the call stack, so that the
  // error log can leave out exactly the handler's levels.
  platform::ErrorBlock([](const platform::ErrorPtr& oError) -> platform::Value {
    ROUTINE("(b)ERRORSYS");
    return errorhandling::standardeh(oError);
  });
}
