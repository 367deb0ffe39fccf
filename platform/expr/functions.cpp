#include "platform/expr/functions.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstdio>

#include "platform/error/error.h"
#include "platform/settings/settings.h"

namespace platform::expr {

namespace {

// Longest text a function may build.
constexpr std::size_t kMaxText = 1 << 20;

Value TooLong(const Node& call, const EvalContext& ctx, double n) {
  Value v = Fail(ctx, kErrBound, kSubTooLong,
                 std::string("string too long: ") + call.function->name + " of " + NumberToText(n),
                 List{Value(n)});
  return v.IsText() ? v : Value("");
}

std::size_t Size(int n) { return n < 0 ? 0 : static_cast<std::size_t>(n); }

// Decimals a number shows when str() gets no width: those of the field it
// comes from or of the literal as written; otherwise none for whole numbers
// and setting 3's count (2 by default) for the rest.
int ShownDecimals(const Node& n, double value) {
  if (n.kind == Node::Kind::Field && (n.field->type == 'N' || n.field->type == 'F'))
    return n.field->dec;
  if (n.kind == Node::Kind::Literal) return n.literalDec;
  if (value == std::floor(value)) return 0;
  Value d = Set(kSetDecimals);
  return d.IsNumber() ? ToInt(d.number()) : 2;
}

Value FnStr(const Node& call, const EvalContext& ctx) {
  Value n = Arg(call, 0, 'N', ctx);
  if (!n.IsNumber()) return n;
  int width = 10, dec = 0;
  if (call.args.size() == 1) {
    const Node& a = *call.args[0];
    if (a.kind == Node::Kind::Field && (a.field->type == 'N' || a.field->type == 'F')) {
      width = a.field->len;
      dec = a.field->dec;
    } else {
      dec = ShownDecimals(a, n.number());
      if (dec > 0) width += dec + 1;
    }
  } else {
    Value w = Arg(call, 1, 'N', ctx);
    if (!w.IsNumber()) return w;
    width = ToInt(w.number());
    if (call.args.size() > 2) {
      Value d = Arg(call, 2, 'N', ctx);
      if (!d.IsNumber()) return d;
      dec = ToInt(d.number());
    }
  }
  if (Size(width) > kMaxText) return TooLong(call, ctx, width);
  return StrOf(n.number(), width, dec);
}

Value FnDtos(const Node& call, const EvalContext& ctx) {
  Value d = Arg(call, 0, 'D', ctx);
  return d.IsDate() ? Value(d.date().Dtos()) : d;
}

Value FnDtoc(const Node& call, const EvalContext& ctx) {
  Value d = Arg(call, 0, 'D', ctx);
  return d.IsDate() ? Value(DToC(d.date())) : d;
}

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

// A date written in the current date format (setting 4): the numbers of the
// text in the order of the format's year, month and day; anything that is no
// date gives the empty date.
Date ParseDate(std::string_view text) {
  std::string fmt = Lower(Set(kSetDateFormat).text());
  if (fmt.empty()) fmt = "yyyy.mm.dd";
  std::string order;
  for (char c : fmt)
    if ((c == 'y' || c == 'm' || c == 'd') && order.find(c) == std::string::npos) order += c;
  if (order.size() != 3) return {};
  int parts[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  std::size_t i = 0;
  for (int p = 0; p < 3; ++p) {
    while (i < text.size() && !(text[i] >= '0' && text[i] <= '9')) ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits[p] < 4) {
      parts[p] = parts[p] * 10 + (text[i] - '0');
      ++digits[p];
      ++i;
    }
    if (digits[p] == 0) return {};
  }
  int y = 0, m = 0, d = 0;
  for (int p = 0; p < 3; ++p) {
    if (order[p] == 'y') y = parts[p] + (digits[p] <= 2 ? 1900 : 0);
    else if (order[p] == 'm') m = parts[p];
    else d = parts[p];
  }
  if (y == 0 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return {};
  return Date::FromYmd(y, m, d);
}

Value FnCtod(const Node& call, const EvalContext& ctx) {
  Value s = Arg(call, 0, 'C', ctx);
  return s.IsText() ? Value(ParseDate(s.text())) : s;
}

Value FnStod(const Node& call, const EvalContext& ctx) {
  Value s = Arg(call, 0, 'C', ctx);
  return s.IsText() ? Value(Date::FromDtos(s.text())) : s;
}

template <std::string (*Convert)(std::string_view)>
Value FnText(const Node& call, const EvalContext& ctx) {
  Value s = Arg(call, 0, 'C', ctx);
  return s.IsText() ? Value(Convert(s.text())) : s;
}

// SUBSTR(text, start [, count]): start counts from 1; 0 is taken as 1 and a
// negative start counts from the end.
Value FnSubstr(const Node& call, const EvalContext& ctx) {
  Value s = Arg(call, 0, 'C', ctx);
  if (!s.IsText()) return s;
  Value st = Arg(call, 1, 'N', ctx);
  if (!st.IsNumber()) return st;
  const std::string& text = s.text();
  long long size = static_cast<long long>(text.size());
  long long start = ToInt(st.number());
  if (start < 0) start = std::max(0LL, size + start);
  else if (start > 0) --start;
  if (start >= size) return std::string();
  long long count = size - start;
  if (call.args.size() > 2) {
    Value c = Arg(call, 2, 'N', ctx);
    if (!c.IsNumber()) return c;
    count = std::min<long long>(count, std::max(0, ToInt(c.number())));
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count));
}

Value FnLeft(const Node& call, const EvalContext& ctx) {
  Value s = Arg(call, 0, 'C', ctx);
  if (!s.IsText()) return s;
  Value n = Arg(call, 1, 'N', ctx);
  if (!n.IsNumber()) return n;
  return s.text().substr(0, Size(ToInt(n.number())));
}

Value FnRight(const Node& call, const EvalContext& ctx) {
  Value s = Arg(call, 0, 'C', ctx);
  if (!s.IsText()) return s;
  Value n = Arg(call, 1, 'N', ctx);
  if (!n.IsNumber()) return n;
  std::size_t count = std::min(Size(ToInt(n.number())), s.text().size());
  return s.text().substr(s.text().size() - count);
}

Value FnVal(const Node& call, const EvalContext& ctx) {
  Value s = Arg(call, 0, 'C', ctx);
  return s.IsText() ? Value(Val(s.text())) : s;
}

// IIF(condition, then, else): only the chosen branch is evaluated.
Value FnIif(const Node& call, const EvalContext& ctx) {
  Value c = Arg(call, 0, 'L', ctx);
  return Evaluate(*call.args[c.logical() ? 1 : 2], ctx);
}

Value FnDeleted(const Node&, const EvalContext& ctx) { return ctx.record[0] == '*'; }
Value FnRecno(const Node&, const EvalContext& ctx) { return static_cast<double>(ctx.recno); }

Value FnLen(const Node& call, const EvalContext& ctx) {
  Value s = Arg(call, 0, 'C', ctx);
  return s.IsText() ? Value(static_cast<double>(s.text().size())) : s;
}

Value FnSpace(const Node& call, const EvalContext& ctx) {
  Value n = Arg(call, 0, 'N', ctx);
  if (!n.IsNumber()) return n;
  std::size_t count = Size(ToInt(n.number()));
  if (count > kMaxText) return TooLong(call, ctx, n.number());
  return std::string(count, ' ');
}

Value FnReplicate(const Node& call, const EvalContext& ctx) {
  Value s = Arg(call, 0, 'C', ctx);
  if (!s.IsText()) return s;
  Value n = Arg(call, 1, 'N', ctx);
  if (!n.IsNumber()) return n;
  std::size_t count = Size(ToInt(n.number()));
  if (!s.text().empty() && count > kMaxText / s.text().size()) return TooLong(call, ctx, n.number());
  std::string out;
  out.reserve(count * s.text().size());
  for (std::size_t i = 0; i < count; ++i) out += s.text();
  return out;
}

// PADL, PADR, PADC: the first argument as text (numbers, dates and logicals
// as they are shown), padded with the fill character or cut to the width.
template <char Side>
Value FnPad(const Node& call, const EvalContext& ctx) {
  Value v = Arg(call, 0, '*', ctx);
  Value w = Arg(call, 1, 'N', ctx);
  if (!w.IsNumber()) return w;
  char fill = ' ';
  if (call.args.size() > 2) {
    Value f = Arg(call, 2, 'C', ctx);
    if (!f.IsText()) return f;
    if (!f.text().empty()) fill = f.text()[0];
  }
  std::string s = v.IsText() ? v.text() : Var2Char(v);
  std::size_t width = Size(ToInt(w.number()));
  if (width > kMaxText) return TooLong(call, ctx, w.number());
  if (s.size() >= width) return Side == 'L' ? s.substr(s.size() - width) : s.substr(0, width);
  std::size_t pad = width - s.size();
  if (Side == 'L') return std::string(pad, fill) + s;
  if (Side == 'R') return s + std::string(pad, fill);
  return std::string(pad / 2, fill) + s + std::string(pad - pad / 2, fill);
}

template <int Part>
Value FnDatePart(const Node& call, const EvalContext& ctx) {
  Value d = Arg(call, 0, 'D', ctx);
  if (!d.IsDate()) return d;
  if (d.date().Empty()) return 0;
  int y, m, day;
  d.date().ToYmd(y, m, day);
  return Part == 0 ? y : Part == 1 ? m : day;
}

Value FnEmpty(const Node& call, const EvalContext& ctx) { return Arg(call, 0, '*', ctx).Empty(); }

Value FnInt(const Node& call, const EvalContext& ctx) {
  Value n = Arg(call, 0, 'N', ctx);
  return n.IsNumber() ? Value(std::trunc(n.number())) : n;
}

Value FnAbs(const Node& call, const EvalContext& ctx) {
  Value n = Arg(call, 0, 'N', ctx);
  return n.IsNumber() ? Value(std::fabs(n.number())) : n;
}

// ROUND(n, decimals): halves away from zero.
Value FnRound(const Node& call, const EvalContext& ctx) {
  Value n = Arg(call, 0, 'N', ctx);
  if (!n.IsNumber()) return n;
  Value d = Arg(call, 1, 'N', ctx);
  if (!d.IsNumber()) return d;
  int dec = std::clamp(ToInt(d.number()), -15, 15);
  double scale = std::pow(10.0, dec);
  return std::round(n.number() * scale) / scale;
}

Value FnAt(const Node& call, const EvalContext& ctx) {
  Value needle = Arg(call, 0, 'C', ctx);
  if (!needle.IsText()) return needle;
  Value hay = Arg(call, 1, 'C', ctx);
  if (!hay.IsText()) return hay;
  if (needle.text().empty()) return 0;
  std::size_t at = hay.text().find(needle.text());
  return at == std::string::npos ? 0.0 : static_cast<double>(at + 1);
}

template <bool Max>
Value FnMinMax(const Node& call, const EvalContext& ctx) {
  Value a = Arg(call, 0, '*', ctx);
  Value b = Arg(call, 1, '*', ctx);
  if (a.IsNumber() && b.IsNumber()) return (a.number() < b.number()) == Max ? b : a;
  if (a.IsDate() && b.IsDate()) return (a.date() < b.date()) == Max ? b : a;
  return Fail(ctx, kErrType, kSubArgument,
              std::string("argument error: ") + call.function->name + " on " +
                  KindName(a.ValType()) + " and " + KindName(b.ValType()),
              List{a, b});
}

Value FnDate(const Node&, const EvalContext&) { return Date::Today(); }

const std::array kFunctions = {
    Function{"STR", 1, 3, "NNN", 'C', FnStr},
    Function{"DTOS", 1, 1, "D", 'C', FnDtos},
    Function{"DTOC", 1, 1, "D", 'C', FnDtoc},
    Function{"CTOD", 1, 1, "C", 'D', FnCtod},
    Function{"STOD", 1, 1, "C", 'D', FnStod},
    Function{"UPPER", 1, 1, "C", 'C', FnText<Upper>},
    Function{"LOWER", 1, 1, "C", 'C', FnText<Lower>},
    Function{"TRIM", 1, 1, "C", 'C', FnText<RTrim>},
    Function{"RTRIM", 1, 1, "C", 'C', FnText<RTrim>},
    Function{"LTRIM", 1, 1, "C", 'C', FnText<LTrim>},
    Function{"ALLTRIM", 1, 1, "C", 'C', FnText<AllTrim>},
    Function{"SUBSTR", 2, 3, "CNN", 'C', FnSubstr},
    Function{"LEFT", 2, 2, "CN", 'C', FnLeft},
    Function{"RIGHT", 2, 2, "CN", 'C', FnRight},
    Function{"VAL", 1, 1, "C", 'N', FnVal},
    Function{"IIF", 3, 3, "L**", 'S', FnIif},
    Function{"IF", 3, 3, "L**", 'S', FnIif},
    Function{"DELETED", 0, 0, "", 'L', FnDeleted},
    Function{"RECNO", 0, 0, "", 'N', FnRecno},
    Function{"LEN", 1, 1, "C", 'N', FnLen},
    Function{"SPACE", 1, 1, "N", 'C', FnSpace},
    Function{"REPLICATE", 2, 2, "CN", 'C', FnReplicate},
    Function{"PADL", 2, 3, "*NC", 'C', FnPad<'L'>},
    Function{"PADR", 2, 3, "*NC", 'C', FnPad<'R'>},
    Function{"PADC", 2, 3, "*NC", 'C', FnPad<'C'>},
    Function{"YEAR", 1, 1, "D", 'N', FnDatePart<0>},
    Function{"MONTH", 1, 1, "D", 'N', FnDatePart<1>},
    Function{"DAY", 1, 1, "D", 'N', FnDatePart<2>},
    Function{"EMPTY", 1, 1, "*", 'L', FnEmpty},
    Function{"INT", 1, 1, "N", 'N', FnInt},
    Function{"ABS", 1, 1, "N", 'N', FnAbs},
    Function{"ROUND", 2, 2, "NN", 'N', FnRound},
    Function{"AT", 2, 2, "CC", 'N', FnAt},
    Function{"MIN", 2, 2, "**", 'S', FnMinMax<false>},
    Function{"MAX", 2, 2, "**", 'S', FnMinMax<true>},
    Function{"DATE", 0, 0, "", 'D', FnDate},
};

}  // namespace

const Function* FindFunction(std::string_view name) {
  std::string upper = Upper(name);
  for (const Function& f : kFunctions)
    if (upper == f.name) return &f;
  return nullptr;
}

int ToInt(double n) {
  if (std::isnan(n)) return 0;
  if (n >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (n <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(n);
}

std::string StrOf(double n, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  if (width >= 2 && width <= 100 && decimals <= 60) return Str(n, width, decimals);
  // Widths outside the usual range: the same rule.
  if (width <= 0) return std::string();
  decimals = std::min(decimals, 100);
  int size = std::snprintf(nullptr, 0, "%.*f", decimals, n);
  std::string s(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(s.data(), s.size(), "%.*f", decimals, n);
  s.pop_back();
  if (s == "-0") s = "0";
  if (s.size() > static_cast<std::size_t>(width)) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

}  // namespace platform::expr
