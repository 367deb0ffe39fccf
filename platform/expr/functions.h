// The functions an expression can call.
#pragma once

#include <string_view>

#include "platform/expr/evaluator.h"
#include "platform/expr/node.h"

namespace platform::expr {

struct Function {
  const char* name;
  int minArgs;
  int maxArgs;
  // Kinds of the arguments, one letter each: C N D L, or * for any.
  const char* params;
  // Kind of the result: C N D L, 'S' when it is that of the arguments after
  // the first (IIF) or of all arguments (MIN, MAX), 'U' when it follows the
  // argument (DESCEND).
  char result;
  Item (*eval)(const Node& call, const EvalContext& ctx);
};

// The function of that name (any case); nullptr when there is none.
const Function* FindFunction(std::string_view name);

// A number as a count or position: NaN gives 0, the rest is held to the int range.
int ToInt(double n);

// DTOS of a date: eight blanks for the empty date, eight zeros for a day
// whose year has no four digits.
std::string DtosOf(Date d);

// A value written as PADL, PADR and PADC take it: texts as they are, numbers
// as str() without its leading blanks, dates in the date format, logicals T/F.
std::string AsText(const Item& item);

}  // namespace platform::expr
