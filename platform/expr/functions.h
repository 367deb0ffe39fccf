// The functions an expression can call.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/expr/evaluator.h"
#include "platform/expr/node.h"

namespace platform::expr {

// The arguments of a call as the function gets them: evaluated in order,
// each of the kind its signature names ('*': any).
struct Args {
  static constexpr std::size_t kMax = 4;
  std::array<Item, kMax> item;
  std::size_t count = 0;

  std::size_t size() const { return count; }
  Item& operator[](std::size_t i) { return item[i]; }
  const Item& operator[](std::size_t i) const { return item[i]; }
};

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
  Item (*eval)(const Node& call, Args& args, const EvalContext& ctx);
  // The function evaluates its own arguments (IIF: only the branch taken);
  // it gets no Args.
  bool branches = false;
};

// Calls the function of a Call node: its arguments evaluated and checked
// against the signature, the first that is not of its kind the result.
Item Call(const Node& call, const EvalContext& ctx);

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
