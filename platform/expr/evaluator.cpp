/*
 * Computes the value of a compiled expression by walking its tree recursively, operands before
 * operators. Evaluate dispatches on the node kind and hands binary nodes to Comparison or
 * Arithmetic, while calls go to Call, whose arguments can be fetched through Arg. Numbers travel
 * as an Item, so that width and decimals move up the tree along with the value. Failures meet in
 * Fail: in a probe it throws ProbeFailure and abandons the whole walk, otherwise it raises the
 * error and the handler's answer takes the place of the failed operation's result.
 */
#include "platform/expr/evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/collation/collation.h"
#include "platform/error/error.h"
#include "platform/error/messages.h"
#include "platform/expr/functions.h"
#include "platform/expr/number_text.h"
#include "platform/settings/settings.h"

namespace platform::expr {

namespace {

// Upper limit both for the decimals setting and for the decimals a product adds up, so repeated
// multiplication cannot make the count grow without end.
constexpr int kMaxDecimals = 30;

Item TypeFailure(const EvalContext& ctx, const std::string& op, const Value& a, const Value& b) {
  return Fail(ctx, kErrType, kSubArgument,
              Describe(Msg::ExprOperandsKind, {op, KindName(a.ValType()), KindName(b.ValType())}),
              List{a, b});
}

// Text minus: the left text without its trailing blanks, the right text, then
// the left's trailing blanks.
std::string TextMinus(const std::string& a, const std::string& b) {
  // The length of the result is the sum of both lengths: "ab  " minus "cd" gives "abcd  ", the two
  // blanks moving to the end.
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
  // The clamp must come before the cast, because converting a double outside the range of long
  // long is undefined. NaN counts as 0 days, and fractions are cut towards zero: 1.9 moves one
  // day, -1.9 one day back.
  double n = std::isnan(days) ? 0 : std::clamp(std::trunc(days), -1e8, 1e8);
  // Added in 64 bits, so a day number near the 32-bit limit cannot overflow before it is clamped.
  long long julian = static_cast<long long>(d.julian) + static_cast<long long>(n);
  julian = std::clamp<long long>(julian, INT32_MIN, INT32_MAX);
  return Date{static_cast<std::int32_t>(julian)};
}

Item Arithmetic(const std::string& op, const Item& x, const Item& y, const EvalContext& ctx) {
  const Value& a = x.value;
  const Value& b = y.value;
  if (op == "+" || op == "-") {
    const bool plus = op == "+";
    if (a.IsText() && b.IsText()) return Value(plus ? a.text() + b.text() : TextMinus(a.text(), b.text()));
    if (a.IsNumber() && b.IsNumber())
      return Item::Number(plus ? a.number() + b.number() : a.number() - b.number(),
                          std::max(x.decimals, y.decimals));
    if (a.IsDate() && b.IsNumber()) return Value(AddDays(a.date(), plus ? b.number() : -b.number()));
    // Addition takes the date on either side; a number minus a date matches no case and ends as a
    // type failure.
    if (plus && a.IsNumber() && b.IsDate()) return Value(AddDays(b.date(), a.number()));
    if (!plus && a.IsDate() && b.IsDate())
      return Item::Number(static_cast<double>(a.date().julian) - static_cast<double>(b.date().julian), 0);
    return TypeFailure(ctx, op, a, b);
  }
  if (!a.IsNumber() || !b.IsNumber()) return TypeFailure(ctx, op, a, b);
  const double p = a.number(), q = b.number();
  // 1.25 * 0.5 carries 2 + 1 = 3 decimals.
  if (op == "*") return Item::Number(p * q, std::min(x.decimals + y.decimals, kMaxDecimals));
  if (op == "^") return Item::Number(std::pow(p, q), SetDecimals());
  // "/" and "%"
  if (q == 0) {
    // A blank record can easily make a divisor zero. Going through Fail would end the probe, so a
    // plain 0 stands in and the kind of the key is still found.
    if (ctx.probe) return Item::Number(0, 0);
    Value answer = Fail(ctx, kErrZeroDiv, kSubZeroDiv, Describe(Msg::ExprZeroDivisor), List{a, b});
    // An answer of another kind is replaced by 0, so a division yields a number whatever the
    // handler returns.
    return answer.IsNumber() ? Item(answer) : Item::Number(0, 0);
  }
  // The remainder takes the sign of the dividend: -7 % 3 gives -1.
  return Item::Number(op == "/" ? p / q : std::fmod(p, q), SetDecimals());
}

Item Comparison(const std::string& op, const Value& a, const Value& b, const EvalContext& ctx) {
  // Both operands must be of the same kind, and of one of these four; even "==" between a text and
  // a number is a failure, not false.
  if (a.ValType() != b.ValType() || !(a.IsText() || a.IsNumber() || a.IsDate() || a.IsLogical()))
    return TypeFailure(ctx, op, a, b);
  if (op == "$") {
    if (!a.IsText()) return TypeFailure(ctx, op, a, b);
    // find would report an empty text at position 0, so the first test is what makes an empty left
    // operand count as not contained.
    return Value(!a.text().empty() && b.text().find(a.text()) != std::string::npos);
  }
  int c = 0;
  if (a.IsText()) {
    // Byte for byte, without collation or the exact setting; "=" on texts goes through CompareText
    // and obeys both.
    if (op == "==") return Value(a.text() == b.text());
    c = CompareText(a.text(), b.text(), SetIsOn(kSetExact));
  } else if (a.IsNumber()) {
    c = a.number() < b.number() ? -1 : a.number() > b.number() ? 1 : 0;
  } else if (a.IsDate()) {
    c = a.date().julian < b.date().julian ? -1 : a.date().julian > b.date().julian ? 1 : 0;
  } else {
    // False sorts before true.
    c = static_cast<int>(a.logical()) - static_cast<int>(b.logical());
  }
  if (op == "=" || op == "==") return Value(c == 0);
  if (op == "!=") return Value(c != 0);
  if (op == "<") return Value(c < 0);
  if (op == "<=") return Value(c <= 0);
  if (op == ">") return Value(c > 0);
  return Value(c >= 0);  // ">="
}

bool IsComparison(const std::string& op) {
  return op == "=" || op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" ||
         op == ">=" || op == "$";
}

// An operand of .AND., .OR. or .NOT., evaluated when the operator needs it.
bool Logical(const Node& node, const EvalContext& ctx, const std::string& op) {
  // A handler's answer that is not logical counts as false, which .NOT. then turns into true.
  Value v = Evaluate(node, ctx).value;
  if (v.IsLogical()) return v.logical();
  v = Fail(ctx, kErrType, kSubArgument, Describe(Msg::ExprOperandKind, {op, KindName(v.ValType())}), List{v});
  return v.IsLogical() && v.logical();
}

}  // namespace

// 2.5 gets the decimals of the setting, 3 gets none, and neither does an infinity or NaN. The
// number is read from the member because v has been moved from.
Item::Item(Value v) : value(std::move(v)) {
  if (value.IsNumber()) {
    const double n = value.number();
    decimals = std::isfinite(n) && n != std::floor(n) ? SetDecimals() : 0;
    width = DefaultWidth(n, decimals);
  }
}

Item Item::Number(double n, int decimals) { return Number(n, DefaultWidth(n, decimals), decimals); }

Item Item::Number(double n, int width, int decimals) {
  Item item;
  item.value = Value(n);
  item.width = width;
  item.decimals = decimals;
  return item;
}

// Falls back to 2 when the setting holds no number, and otherwise keeps the count within 0 to
// kMaxDecimals.
int SetDecimals() {
  Value d = Set(kSetDecimals);
  return d.IsNumber() ? std::clamp(ToInt(d.number()), 0, kMaxDecimals) : 2;
}

std::string KindName(char type) {
  switch (type) {
    case 'C': return Describe(Msg::KindCharacter);
    case 'N': return Describe(Msg::KindNumeric);
    case 'D': return Describe(Msg::KindDate);
    case 'L': return Describe(Msg::KindLogical);
    case 'U': return Describe(Msg::KindNoValue);
    default: return Describe(Msg::KindOther);
  }
}

// Does not return in a probe, so code after a call to it runs only in a real evaluation. A context
// without text raises the error with an empty operation.
Value Fail(const EvalContext& ctx, int genCode, int subCode, std::string description, List args) {
  if (ctx.probe) throw ProbeFailure{};
  auto error = MakeError(genCode, "BASE", subCode, std::move(description), ctx.text ? *ctx.text : "");
  error->Args = std::move(args);
  error->canSubstitute = true;
  return RaiseError(error);
}

// The caller must make sure that the call has an argument i, which counts from 0; the failure text
// shows it counted from 1.
Item Arg(const Node& call, std::size_t i, char want, const EvalContext& ctx) {
  Item v = Evaluate(*call.args[i], ctx);
  if (want == '*' || v.value.ValType() == want) return v;
  return Fail(ctx, kErrType, kSubArgument,
              Describe(Msg::ExprArgumentKind, {call.function->name, std::to_string(i + 1), KindName(want),
                                                KindName(v.value.ValType())}),
              List{v.value});
}

int CompareText(const std::string& a, const std::string& b, bool exact) {
  if (!exact) {
    // "ABC" against "AB" compares only "AB" and is equal, so an empty right operand equals every
    // text. Swapping the operands changes the answer: "AB" against "ABC" gives -1 below.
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
    // Each extra character is weighed against a blank, so "AB" equals "AB  ", while an extra
    // character lighter than a blank makes the longer text the smaller one.
    int d = static_cast<int>(w[static_cast<unsigned char>(longer[i])]) - static_cast<int>(w[' ']);
    // d speaks for the longer text; when that is b, the sign is turned to speak for a.
    if (d != 0) return a.size() > b.size() ? d : -d;
  }
  return 0;
}

Item Evaluate(const Node& node, const EvalContext& ctx) {
  switch (node.kind) {
    case Node::Kind::Literal:
      if (node.literal.IsNumber()) return Item::Number(node.literal.number(), node.literalDec);
      return node.literal;
    case Node::Kind::Field: {
      Value v = dbf::DecodeField(*node.field, ctx.record);
      if (!v.IsNumber()) return v;
      const dbf::FieldDef& f = *node.field;
      if (f.type == 'N' || f.type == 'F') return Item::Number(v.number(), f.len, f.dec);
      // These types have no display width of their own here, so the usual width for the value is
      // taken.
      return Item::Number(v.number(), f.type == 'I' ? 0 : f.type == 'Y' ? 4 : f.dec);
    }
    case Node::Kind::Unary: {
      Item v = Evaluate(*node.args[0], ctx);
      // A unary operator other than "-" gets only this check and passes its operand on unchanged,
      // width included.
      if (!v.value.IsNumber())
        return Fail(ctx, kErrType, kSubArgument,
                    Describe(Msg::ExprUnaryKind, {node.op, KindName(v.value.ValType())}),
                    List{v.value});
      if (node.op == "-") {
        const double n = -v.value.number();
        v.value = Value(n);
        // A width the negative number no longer fits in gives way to the usual one.
        const std::string shown = StrOf(n, v.width, v.decimals);
        // A three-character field holding 999 becomes -999, which needs four; an empty text or one
        // starting with a star is taken as not fitting.
        if (shown.empty() || shown[0] == '*') v.width = DefaultWidth(n, v.decimals);
      }
      return v;
    }
    case Node::Kind::Binary: {
      // Both operands are evaluated, left first, before their kinds are compared, so each can
      // raise its own failure; .AND. and .OR. below may skip the right one.
      Item a = Evaluate(*node.args[0], ctx);
      Item b = Evaluate(*node.args[1], ctx);
      return IsComparison(node.op) ? Comparison(node.op, a.value, b.value, ctx)
                                   : Arithmetic(node.op, a, b, ctx);
    }
    case Node::Kind::Not:
      return Value(!Logical(*node.args[0], ctx, ".NOT."));
    case Node::Kind::And:
      // The right operand only when the left does not decide.
      return Value(Logical(*node.args[0], ctx, ".AND.") && Logical(*node.args[1], ctx, ".AND."));
    case Node::Kind::Or:
      return Value(Logical(*node.args[0], ctx, ".OR.") || Logical(*node.args[1], ctx, ".OR."));
    case Node::Kind::Call:
      return Call(node, ctx);
  }
  return {};
}

}  // namespace platform::expr
