// Evaluation of a compiled expression for one record.
#pragma once

#include <cstdint>
#include <string>

#include "platform/expr/node.h"
#include "platform/value/value.h"

namespace platform::expr {

// Sub-codes of the failures raised by expressions (subsystem "BASE").
inline constexpr int kSubSyntax = 1449;
inline constexpr int kSubUnknownField = 1003;
inline constexpr int kSubUnknownFunction = 1001;
inline constexpr int kSubArgCount = 1002;
inline constexpr int kSubArgument = 1099;
inline constexpr int kSubZeroDiv = 1340;
inline constexpr int kSubTooLong = 1234;

struct EvalContext {
  const char* record = nullptr;
  std::uint32_t recno = 0;
  const std::string* text = nullptr;  // the expression, named in failures
  // Probing the kind and length of a key on a blank record: failures do not
  // go to the handler but end the probe (ProbeFailure).
  bool probe = false;
};
struct ProbeFailure {};

Value Evaluate(const Node& node, const EvalContext& ctx);

// Raises a failure of the expression being evaluated; the handler's answer is
// the result of the failing operation.
Value Fail(const EvalContext& ctx, int genCode, int subCode, std::string description, List args);

// The evaluated argument i of a call, checked against the kind wanted
// ('C', 'N', 'D', 'L'; '*' any): a value of another kind is a type failure.
Value Arg(const Node& call, std::size_t i, char want, const EvalContext& ctx);

// Text comparison as the relational operators do it: with setting 1 (exact)
// off, only up to the right operand's length; <0, 0 or >0.
int CompareText(const std::string& a, const std::string& b, bool exact);

// The name of a value's kind for failure texts.
const char* KindName(char type);

}  // namespace platform::expr
