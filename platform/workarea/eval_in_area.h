// Evaluation of an expression text on the current record of the current work
// area (the phantom blank record at the end of the table included).
#pragma once

#include <string_view>

#include "platform/callstack/callstack.h"
#include "platform/value/value.h"

namespace platform {
Value EvalInArea(std::string_view expression, Here here = {});
}  // namespace platform
