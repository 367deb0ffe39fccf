// Evaluation of an expression text on the current record of the current work
// area (the phantom blank record at the end of the table included).
#pragma once

#include <string_view>

#include "platform/callstack/callstack.h"
#include "platform/value/value.h"

namespace platform {
Value EvalInArea(std::string_view expression, Here here = {});
// True when every field the expression reads holds, in the current record of
// the current work area, exactly the value it is read as (dbf::HoldsExactValue):
// the expression's value is then what the record's bytes say, not a reading
// of asterisks, letters or a day that does not exist.
bool HoldsExactValues(std::string_view expression, Here here = {});
}  // namespace platform
