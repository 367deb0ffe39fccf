// The functions an expression can call.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expr/evaluator.h"
#include "platform/expr/node.h"

namespace platform::expr {

struct Function {
  const char* name;
  int minArgs;
  int maxArgs;
  // Kinds of the arguments, one letter each: C N D L, or * for any.
  const char* params;
  // Kind of the result: C N D L, or 'S' when it is that of the arguments
  // after the first (IIF) or of all arguments (MIN, MAX).
  char result;
  Value (*eval)(const Node& call, const EvalContext& ctx);
};

// The function of that name (any case); nullptr when there is none.
const Function* FindFunction(std::string_view name);

// str(n, width, decimals) as the expressions write it: platform::Str for the
// usual widths, the same rule for the rare ones.
std::string StrOf(double n, int width, int decimals);

// A number as a count or position: NaN gives 0, the rest is held to the int range.
int ToInt(double n);

}  // namespace platform::expr
