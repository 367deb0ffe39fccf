// Evaluation of a compiled expression for one record.
//
// Numbers carry, besides their value, the width and decimals str() shows them
// with when it is given no width: a numeric field its own, a literal the
// decimals written, "+" and "-" the larger count of their operands, "*" the
// sum, "/", "%", "^" and MOD the count of setting 3 (decimals); whole
// results of the other functions none.
#pragma once

#include <cstdint>
#include <string>

#include "platform/expr/node.h"
#include "platform/value/value.h"

namespace platform::expr {

// Sub-codes of the failures raised by expressions (subsystem "BASE").
inline constexpr int kSubSyntax = 1449;
inline constexpr int kSubUnknownField = 1003;
inline constexpr int kSubUnknownAlias = 1002;
inline constexpr int kSubUnknownFunction = 1001;
inline constexpr int kSubArgCount = 1004;
inline constexpr int kSubArgument = 1099;
inline constexpr int kSubZeroDiv = 1340;
inline constexpr int kSubTooLong = 1234;

// A value as evaluation carries it.
struct Item {
  Value value;
  int width = 0;     // numbers: the width of str(n)
  int decimals = 0;  // numbers: the decimals of str(n)

  Item() = default;
  Item(Value v);  // numbers: no decimals when whole, else setting 3's count
  static Item Number(double n, int decimals);
  static Item Number(double n, int width, int decimals);
};

struct EvalContext {
  const char* record = nullptr;
  std::uint32_t recno = 0;
  const std::string* text = nullptr;  // the expression, named in failures
  // Probing the kind and length of a key on a blank record: failures do not
  // go to the handler but end the probe (ProbeFailure).
  bool probe = false;
};
struct ProbeFailure {};

Item Evaluate(const Node& node, const EvalContext& ctx);

// Raises a failure of the expression being evaluated; the handler's answer is
// the result of the failing operation.
Value Fail(const EvalContext& ctx, int genCode, int subCode, std::string description, List args);

// The evaluated argument i of a call, checked against the kind wanted
// ('C', 'N', 'D', 'L'; '*' any): a value of another kind is a type failure,
// and the handler's answer is taken when it is of the kind wanted.
Item Arg(const Node& call, std::size_t i, char want, const EvalContext& ctx);

// Text comparison as the relational operators do it: with setting 1 (exact)
// off, only up to the right operand's length; <0, 0 or >0.
int CompareText(const std::string& a, const std::string& b, bool exact);

// The decimals of setting 3.
int SetDecimals();

// The name of a value's kind for failure texts.
std::string KindName(char type);

}  // namespace platform::expr
