#include "platform/expr/evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/collation/collation.h"
#include "platform/error/error.h"
#include "platform/expr/functions.h"
#include "platform/settings/settings.h"

namespace platform::expr {

namespace {

Value TypeFailure(const EvalContext& ctx, const std::string& op, const Value& a, const Value& b) {
  return Fail(ctx, kErrType, kSubArgument,
              "argument error: " + op + " on " + KindName(a.ValType()) + " and " +
                  KindName(b.ValType()),
              List{a, b});
}

// Text minus: the left text without its trailing blanks, the right text, then
// the left's trailing blanks.
std::string TextMinus(const std::string& a, const std::string& b) {
  std::size_t n = a.size();
  while (n > 0 && a[n - 1] == ' ') --n;
  std::string out = a.substr(0, n);
  out += b;
  out.append(a.size() - n, ' ');
  return out;
}

// A date moved by a number of days (whole days; far-off counts held to the
// range of day numbers).
Date AddDays(Date d, double days) {
  double n = std::isnan(days) ? 0 : std::clamp(std::trunc(days), -1e8, 1e8);
  long long julian = static_cast<long long>(d.julian) + static_cast<long long>(n);
  julian = std::clamp<long long>(julian, INT32_MIN, INT32_MAX);
  return Date{static_cast<std::int32_t>(julian)};
}

Value Arithmetic(const std::string& op, const Value& a, const Value& b, const EvalContext& ctx) {
  if (op == "+") {
    if (a.IsText() && b.IsText()) return a.text() + b.text();
    if (a.IsNumber() && b.IsNumber()) return a.number() + b.number();
    if (a.IsDate() && b.IsNumber()) return AddDays(a.date(), b.number());
    if (a.IsNumber() && b.IsDate()) return AddDays(b.date(), a.number());
    return TypeFailure(ctx, op, a, b);
  }
  if (op == "-") {
    if (a.IsText() && b.IsText()) return TextMinus(a.text(), b.text());
    if (a.IsNumber() && b.IsNumber()) return a.number() - b.number();
    if (a.IsDate() && b.IsNumber()) return AddDays(a.date(), -b.number());
    if (a.IsDate() && b.IsDate())
      return static_cast<double>(a.date().julian) - static_cast<double>(b.date().julian);
    return TypeFailure(ctx, op, a, b);
  }
  if (!a.IsNumber() || !b.IsNumber()) return TypeFailure(ctx, op, a, b);
  double x = a.number(), y = b.number();
  if (op == "*") return x * y;
  if (op == "^") return std::pow(x, y);
  // "/" and "%"
  if (y == 0) {
    if (ctx.probe) return 0;
    Value answer = Fail(ctx, kErrZeroDiv, kSubZeroDiv, "zero divisor", List{a, b});
    return answer.IsNumber() ? answer : Value(0);
  }
  if (op == "/") return x / y;
  return std::fmod(x, y);
}

Value Comparison(const std::string& op, const Value& a, const Value& b, const EvalContext& ctx) {
  if (a.ValType() != b.ValType() || !(a.IsText() || a.IsNumber() || a.IsDate() || a.IsLogical()))
    return TypeFailure(ctx, op, a, b);
  if (op == "$") {
    if (!a.IsText()) return TypeFailure(ctx, op, a, b);
    return !a.text().empty() && b.text().find(a.text()) != std::string::npos;
  }
  int c = 0;
  if (a.IsText()) {
    if (op == "==") return a.text() == b.text();
    c = CompareText(a.text(), b.text(), SetIsOn(kSetExact));
  } else if (a.IsNumber()) {
    c = a.number() < b.number() ? -1 : a.number() > b.number() ? 1 : 0;
  } else if (a.IsDate()) {
    c = a.date().julian < b.date().julian ? -1 : a.date().julian > b.date().julian ? 1 : 0;
  } else {
    c = static_cast<int>(a.logical()) - static_cast<int>(b.logical());
  }
  if (op == "=" || op == "==") return c == 0;
  if (op == "!=") return c != 0;
  if (op == "<") return c < 0;
  if (op == "<=") return c <= 0;
  if (op == ">") return c > 0;
  return c >= 0;  // ">="
}

bool IsComparison(const std::string& op) {
  return op == "=" || op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" ||
         op == ">=" || op == "$";
}

Value Logical(const Node& node, const EvalContext& ctx, const std::string& op) {
  Value v = Evaluate(node, ctx);
  if (v.IsLogical()) return v;
  v = Fail(ctx, kErrType, kSubArgument,
           "argument error: " + op + " on " + KindName(v.ValType()), List{v});
  return v.IsLogical() ? v : Value(false);
}

}  // namespace

const char* KindName(char type) {
  switch (type) {
    case 'C': return "character";
    case 'N': return "numeric";
    case 'D': return "date";
    case 'L': return "logical";
    case 'U': return "no value";
    default: return "other";
  }
}

Value Fail(const EvalContext& ctx, int genCode, int subCode, std::string description, List args) {
  if (ctx.probe) throw ProbeFailure{};
  auto error = MakeError(genCode, "BASE", subCode, std::move(description), ctx.text ? *ctx.text : "");
  error->Args = std::move(args);
  error->canSubstitute = true;
  return RaiseError(error);
}

Value Arg(const Node& call, std::size_t i, char want, const EvalContext& ctx) {
  Value v = Evaluate(*call.args[i], ctx);
  if (want == '*' || v.ValType() == want) return v;
  return Fail(ctx, kErrType, kSubArgument,
              std::string("argument error: ") + call.function->name + " argument " +
                  std::to_string(i + 1) + " must be " + KindName(want) + ", not " +
                  KindName(v.ValType()),
              List{v});
}

int CompareText(const std::string& a, const std::string& b, bool exact) {
  if (!exact) {
    if (b.size() <= a.size()) return CollateCompare(std::string_view(a).substr(0, b.size()), b);
    int c = CollateCompare(a, std::string_view(b).substr(0, a.size()));
    return c != 0 ? c : -1;
  }
  // Exact: the shorter text counts as padded with blanks.
  std::size_t common = std::min(a.size(), b.size());
  int c = CollateCompare(std::string_view(a).substr(0, common), std::string_view(b).substr(0, common));
  if (c != 0) return c;
  const Weights& w = CurrentWeights();
  const std::string& longer = a.size() > b.size() ? a : b;
  for (std::size_t i = common; i < longer.size(); ++i) {
    int d = static_cast<int>(w[static_cast<unsigned char>(longer[i])]) - static_cast<int>(w[' ']);
    if (d != 0) return a.size() > b.size() ? d : -d;
  }
  return 0;
}

Value Evaluate(const Node& node, const EvalContext& ctx) {
  switch (node.kind) {
    case Node::Kind::Literal:
      return node.literal;
    case Node::Kind::Field:
      return dbf::DecodeField(*node.field, ctx.record);
    case Node::Kind::Unary: {
      Value v = Evaluate(*node.args[0], ctx);
      if (!v.IsNumber())
        return Fail(ctx, kErrType, kSubArgument,
                    "argument error: unary " + node.op + " on " + KindName(v.ValType()), List{v});
      return node.op == "-" ? Value(-v.number()) : v;
    }
    case Node::Kind::Binary: {
      Value a = Evaluate(*node.args[0], ctx);
      Value b = Evaluate(*node.args[1], ctx);
      return IsComparison(node.op) ? Comparison(node.op, a, b, ctx) : Arithmetic(node.op, a, b, ctx);
    }
    case Node::Kind::Not:
      return !Logical(*node.args[0], ctx, ".NOT.").logical();
    case Node::Kind::And:
      return Logical(*node.args[0], ctx, ".AND.").logical() &&
             Logical(*node.args[1], ctx, ".AND.").logical();
    case Node::Kind::Or:
      return Logical(*node.args[0], ctx, ".OR.").logical() ||
             Logical(*node.args[1], ctx, ".OR.").logical();
    case Node::Kind::Call:
      return node.function->eval(node, ctx);
  }
  return {};
}

}  // namespace platform::expr
