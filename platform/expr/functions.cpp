/*
 * Supplies the functions an expression can call by name. FindFunction turns a name into a row of
 * kFunctions, and Call takes that row from the node, evaluates the arguments in order, checks each
 * against the row's signature and hands them to the row's function. Results are Items, so a number
 * travels with the width and decimals that a later STR or PADL writes it with. Failures go through
 * Fail, whose answer takes the place of the result. The helpers at the end are also used by the
 * key plan, which has to agree with these functions.
 */
#include "platform/expr/functions.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "platform/error/error.h"
#include "platform/error/messages.h"
#include "platform/expr/number_text.h"
#include "platform/expr/picture.h"
#include "platform/settings/settings.h"

namespace platform::expr {

namespace {

// Longest text a function may build.
constexpr std::size_t kMaxText = 1 << 20;

// DESCEND of a date: this day number less the date's.
constexpr double kDescendDays = 5231808;

// Reports the failure with the size asked for. The handler's answer is taken only when it is a
// text, otherwise the result is an empty text, so the calling functions keep their text result.
Item TooLong(const Node& call, const EvalContext& ctx, double n) {
  Value v = Fail(ctx, kErrBound, kSubTooLong,
                 Describe(Msg::ExprStringTooLong, {call.function->name, NumberToText(n)}),
                 List{Value(n)});
  return v.IsText() ? v : Value("");
}

// A negative count becomes 0 here, because a plain cast to the unsigned type would turn -1 into a
// huge length.
std::size_t Size(int n) { return n < 0 ? 0 : static_cast<std::size_t>(n); }

bool IsBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// A letter is a character that one of the two case conversions changes, so digits, blanks and
// punctuation fail the test without a table of letters.
bool IsLetter(char c) { return UpperChar(c) != c || Lower(std::string_view(&c, 1))[0] != c; }
bool IsUpperLetter(char c) { return Lower(std::string_view(&c, 1))[0] != c; }
bool IsLowerLetter(char c) { return UpperChar(c) != c; }

// STR(n [, width [, decimals]]): without a width (or with one below 1) the
// width and decimals the number carries. False, with the failure's answer in
// `failed`, when the width is too large.
bool StrText(const Node& call, const Args& args, const EvalContext& ctx, std::string& out, Item& failed) {
  const Item& n = args[0];
  int width = n.width, dec = n.decimals;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const int asked = ToInt(args[i].value.number());
    // Asking for a width drops the carried decimals: a number carrying width 10 and 2 decimals is
    // written by STR(n, 6) with none, while STR(n, 0) keeps 10 and 2.
    if (i == 1 && asked >= 1) width = asked, dec = 0;
    // The decimals apply even when the width argument was below 1, so STR(n, 0, 3) has the carried
    // width and 3 decimals.
    if (i == 2) dec = std::max(0, asked);
  }
  // Tested before StrOf runs, so a huge width is refused without building its text.
  if (Size(width) > kMaxText) {
    failed = TooLong(call, ctx, width);
    return false;
  }
  out = StrOf(n.value.number(), width, dec);
  return true;
}

Item FnStr(const Node& call, Args& args, const EvalContext& ctx) {
  std::string s;
  Item failed;
  return StrText(call, args, ctx, s, failed) ? Item(Value(std::move(s))) : failed;
}

// STRZERO: STR with the leading blanks written as zeros, the sign before them.
Item FnStrZero(const Node& call, Args& args, const EvalContext& ctx) {
  std::string s;
  Item failed;
  if (!StrText(call, args, ctx, s, failed)) return failed;
  // A text with asterisks stands for a number that did not fit its width; it is returned as it is,
  // with no zeros put in.
  if (s.find('*') != std::string::npos) return Value(std::move(s));
  // The minus moves to the front and a zero takes its old place, so the length stays the same: -5
  // in width 4 is "  -5", then "0005", then "-005".
  std::size_t minus = s.find('-');
  if (minus != std::string::npos) s[minus] = '0';
  for (char& c : s)
    if (c == ' ') c = '0';
  if (minus != std::string::npos && !s.empty()) s[0] = '-';
  return Value(std::move(s));
}

Item FnDtos(const Node&, Args& args, const EvalContext&) { return Value(DtosOf(args[0].value.date())); }

Item FnDtoc(const Node&, Args& args, const EvalContext&) { return Value(DToC(args[0].value.date())); }

// The month must be 1 to 12, as it indexes the table; ParseDate tests that first.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years are leap years only when 400 divides them: 2000 has a 29 February, 1900 has
  // none.
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

// A date written in the current date format (setting 4): the numbers of the
// text in the order of the format's year, month and day; a year of one or two
// digits is one of the 1900s. Anything that is no date gives the empty date.
Date ParseDate(std::string_view text) {
  std::string fmt = Lower(Set(kSetDateFormat).text());
  if (fmt.empty()) fmt = "yyyy.mm.dd";
  std::string order;
  // Keeps the first appearance of each letter, so "dd/mm/yyyy" becomes "dmy"; the separators of
  // the format play no part in reading the text.
  for (char c : fmt)
    if ((c == 'y' || c == 'm' || c == 'd') && order.find(c) == std::string::npos) order += c;
  if (order.size() != 3) return {};
  int parts[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  std::size_t i = 0;
  for (int p = 0; p < 3; ++p) {
    while (i < text.size() && !(text[i] >= '0' && text[i] <= '9')) ++i;
    // A part ends after four digits even without a separator. With the order "ymd", "20240315"
    // gives 2024 and 315 and leaves nothing for the day, so the result is the empty date.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits[p] < 4) {
      parts[p] = parts[p] * 10 + (text[i] - '0');
      ++digits[p];
      ++i;
    }
    if (digits[p] == 0) return {};
  }
  int y = 0, m = 0, d = 0;
  for (int p = 0; p < 3; ++p) {
    // The digits written decide, not the value: "24" becomes 1924, while "0024" stays the year 24.
    if (order[p] == 'y') y = parts[p] + (digits[p] <= 2 ? 1900 : 0);
    else if (order[p] == 'm') m = parts[p];
    else d = parts[p];
  }
  // The month range is tested before DaysInMonth is called, since the || chain stops at the first
  // true test and keeps a bad month away from the table.
  if (y == 0 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return {};
  return Date::FromYmd(y, m, d);
}

Item FnCtod(const Node&, Args& args, const EvalContext&) { return Value(ParseDate(args[0].value.text())); }

Item FnStod(const Node&, Args& args, const EvalContext&) { return Value(Date::FromDtos(args[0].value.text())); }

// LTRIM and ALLTRIM take white space off the front (blanks, tabs, line
// ends); TRIM, RTRIM and ALLTRIM blanks off the end.
std::string LeftTrimmed(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlankChar(s[i])) ++i;
  return std::string(s.substr(i));
}
std::string BothTrimmed(std::string_view s) { return RTrim(LeftTrimmed(s)); }

// Wraps a plain text conversion as a table function; each conversion named in kFunctions gets its
// own instance.
template <std::string (*Convert)(std::string_view)>
Item FnText(const Node&, Args& args, const EvalContext&) {
  return Value(Convert(args[0].value.text()));
}

// SUBSTR(text, start [, count]): start counts from 1; 0 is taken as 1 and a
// negative start counts from the end.
Item FnSubstr(const Node&, Args& args, const EvalContext&) {
  const std::string& text = args[0].value.text();
  long long size = static_cast<long long>(text.size());
  // Held as long long so that adding the text size to the lowest int, or stepping back by one,
  // cannot overflow.
  long long start = ToInt(args[1].value.number());
  // From here start counts from 0. With "abcdef", -3 gives 3 and so "def", and -10 is held to 0,
  // the whole text.
  if (start < 0) start = std::max(0LL, size + start);
  else if (start > 0) --start;
  // Covers an empty text as well, where 0 >= 0 holds. Past this point start lies inside the text,
  // as substr requires.
  if (start >= size) return Value(std::string());
  long long count = size - start;
  if (args.size() > 2) count = std::min<long long>(count, std::max(0, ToInt(args[2].value.number())));
  return Value(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count)));
}

template <bool Left>
Item FnLeftRight(const Node&, Args& args, const EvalContext&) {
  const std::string& text = args[0].value.text();
  // Held to the text's length, so the subtraction for RIGHT cannot wrap below zero; a count beyond
  // the text returns all of it.
  std::size_t count = std::min(Size(ToInt(args[1].value.number())), text.size());
  return Value(Left ? text.substr(0, count) : text.substr(text.size() - count));
}

// VAL: the number at the start of the text; it carries as many decimals as
// the text has characters after its decimal point.
Item FnVal(const Node&, Args& args, const EvalContext&) {
  const std::string& t = args[0].value.text();
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  // Counts whatever follows the point, not just digits: "12.5" carries 1 decimal, but "12.5" with
  // two trailing blanks carries 3.
  int dec = i < t.size() && t[i] == '.' ? static_cast<int>(t.size() - i - 1) : 0;
  return Item::Number(Val(t), std::min(dec, 30));
}

// IIF(condition, then, else): only the chosen branch is evaluated, so IIF
// evaluates its own arguments; a condition the handler answers with no
// logical counts as false.
Item FnIif(const Node& call, Args&, const EvalContext& ctx) {
  // The Args parameter is empty for this function, so the condition is fetched through Arg, which
  // is told to expect a logical.
  Item c = Arg(call, 0, 'L', ctx);
  return Evaluate(*call.args[c.value.logical() ? 1 : 2], ctx);
}

// The first byte of a record is its deletion mark, an asterisk when deleted. The context must have
// a record, as the byte is read without a test.
Item FnDeleted(const Node&, Args&, const EvalContext& ctx) { return Value(ctx.record[0] == '*'); }
Item FnRecno(const Node&, Args&, const EvalContext& ctx) { return Item::Number(ctx.recno, 0); }

Item FnLen(const Node&, Args& args, const EvalContext&) {
  return Item::Number(static_cast<double>(args[0].value.text().size()), 0);
}

Item FnSpace(const Node& call, Args& args, const EvalContext& ctx) {
  const Item& n = args[0];
  std::size_t count = Size(ToInt(n.value.number()));
  if (count > kMaxText) return TooLong(call, ctx, n.value.number());
  return Value(std::string(count, ' '));
}

Item FnReplicate(const Node& call, Args& args, const EvalContext& ctx) {
  const Item& n = args[1];
  const std::string& text = args[0].value.text();
  std::size_t count = Size(ToInt(n.value.number()));
  // Divides rather than multiplies, so the test itself cannot overflow: for 3 characters the limit
  // is 1048576 / 3 = 349525 copies. An empty text skips the test, which also avoids a division by
  // zero.
  if (!text.empty() && count > kMaxText / text.size()) return TooLong(call, ctx, n.value.number());
  std::string out;
  out.reserve(count * text.size());
  for (std::size_t i = 0; i < count; ++i) out += text;
  return Value(std::move(out));
}

// PADL, PADR, PADC: the first argument as text, padded with the fill
// character or cut to the width.
template <char Side>
Item FnPad(const Node& call, Args& args, const EvalContext& ctx) {
  const Item& w = args[1];
  char fill = ' ';
  // Only the first character of the fill text counts; an empty fill text leaves the blank.
  if (args.size() > 2 && !args[2].value.text().empty()) fill = args[2].value.text()[0];
  std::string s = AsText(args[0]);
  std::size_t width = Size(ToInt(w.value.number()));
  if (width > kMaxText) return TooLong(call, ctx, w.value.number());
  // Cutting keeps the left part whichever side is padded: PADL("abcdef", 3) gives "abc".
  if (s.size() >= width) return Value(s.substr(0, width));
  std::size_t pad = width - s.size();
  if (Side == 'L') return Value(std::string(pad, fill) + s);
  if (Side == 'R') return Value(s + std::string(pad, fill));
  // An odd number of fill characters puts the extra one on the right: "abc" in width 6 gets one
  // before and two after.
  return Value(std::string(pad / 2, fill) + s + std::string(pad - pad / 2, fill));
}

template <int Part>
Item FnDatePart(const Node&, Args& args, const EvalContext&) {
  const Item& d = args[0];
  // The width the result carries, 5 for a year and 3 for a month or day, is what STR uses when
  // called without a width.
  constexpr int kWidth = Part == 0 ? 5 : 3;
  if (d.value.date().Empty()) return Item::Number(0, kWidth, 0);
  int y, m, day;
  d.value.date().ToYmd(y, m, day);
  return Item::Number(Part == 0 ? y : Part == 1 ? m : day, kWidth, 0);
}

Item FnEmpty(const Node&, Args& args, const EvalContext&) {
  const Item& v = args[0];
  if (v.value.IsText()) {
    const std::string& t = v.value.text();
    // Tabs and line ends count as blank here, and a text of length zero is empty too, since all_of
    // holds for an empty range.
    return Value(std::all_of(t.begin(), t.end(), IsBlankChar));
  }
  return Value(v.value.Empty());
}

Item FnInt(const Node&, Args& args, const EvalContext&) {
  // Cuts toward zero, so -2.7 gives -2 and not -3.
  return Item::Number(std::trunc(args[0].value.number()), 0);
}

Item FnAbs(const Node&, Args& args, const EvalContext&) {
  // Reuses the argument's Item and replaces only the value, so the result keeps the width and
  // decimals of the argument.
  Item n = std::move(args[0]);
  n.value = Value(std::fabs(n.value.number()));
  return n;
}

// ROUND(n, decimals): halves away from zero.
Item FnRound(const Node&, Args& args, const EvalContext&) {
  int dec = ToInt(args[1].value.number());
  // Negative decimals reach RoundTo unchanged, but the result then carries 0 decimals; above 30 it
  // carries 30.
  return Item::Number(RoundTo(args[0].value.number(), dec), std::max(0, std::min(dec, 30)));
}

// MOD(a, b): the remainder with the sign of the divisor.
Item FnMod(const Node&, Args& args, const EvalContext& ctx) {
  const Item& a = args[0];
  const Item& b = args[1];
  double p = a.value.number(), q = b.value.number();
  if (q == 0) {
    // A probe gets a plain 0 and raises no error. Outside a probe the handler is asked, and an
    // answer that is not a number counts as 0.
    if (ctx.probe) return Item::Number(0, 0);
    Value answer = Fail(ctx, kErrZeroDiv, kSubZeroDiv, Describe(Msg::ExprZeroDivisor), List{a.value, b.value});
    return answer.IsNumber() ? Item(answer) : Item::Number(0, 0);
  }
  double r = std::fmod(p, q);
  // fmod takes the sign of the dividend, so one divisor is added when the signs differ: MOD(-7, 3)
  // goes from -1 to 2, and MOD(7, -3) from 1 to -2. A zero remainder is left alone.
  if (r != 0 && (r < 0) != (q < 0)) r += q;
  return Item::Number(r, SetDecimals());
}

template <bool Last>
Item FnAt(const Node&, Args& args, const EvalContext&) {
  const std::string& n = args[0].value.text();
  const std::string& h = args[1].value.text();
  // An empty search text would be found at once by find, giving position 1; here it counts as not
  // found.
  if (n.empty()) return Item::Number(0, 0);
  std::size_t at = Last ? h.rfind(n) : h.find(n);
  return Item::Number(at == std::string::npos ? 0.0 : static_cast<double>(at + 1), 0);
}

// STUFF(text, start, count, insert): count characters from start replaced by
// the insert; a start past the end appends.
Item FnStuff(const Node& call, Args& args, const EvalContext& ctx) {
  const Item& st = args[1];
  const Item& del = args[2];
  const Item& ins = args[3];
  const std::string& text = args[0].value.text();
  std::size_t pos = Size(ToInt(st.value.number()));
  if (pos > 0) --pos;
  pos = std::min(pos, text.size());
  // Held to what is left after pos, so the sizes below cannot wrap. STUFF("abcdef", 2, 3, "X") has
  // pos 1 and count 3 and gives "aXef".
  std::size_t count = std::min(Size(ToInt(del.value.number())), text.size() - pos);
  if (text.size() - count + ins.value.text().size() > kMaxText) return TooLong(call, ctx, st.value.number());
  return Value(text.substr(0, pos) + ins.value.text() + text.substr(pos + count));
}

template <bool Max>
Item FnMinMax(const Node& call, Args& args, const EvalContext& ctx) {
  Item& a = args[0];
  Item& b = args[1];
  const Value& x = a.value;
  const Value& y = b.value;
  // Returns the chosen argument as a whole Item, with its own width and decimals; when both are
  // equal the first one wins.
  if (x.IsNumber() && y.IsNumber()) return (Max ? x.number() >= y.number() : x.number() <= y.number()) ? a : b;
  if (x.IsDate() && y.IsDate()) return (Max ? x.date() >= y.date() : x.date() <= y.date()) ? a : b;
  return Fail(ctx, kErrType, kSubArgument,
              Describe(Msg::ExprOperandsKind, {call.function->name, KindName(x.ValType()), KindName(y.ValType())}),
              List{x, y});
}

// DESCEND: a value whose order is the reverse of the argument's: each byte of
// a text taken from 256 (a zero byte stays), a number negated, a date as the
// days before a fixed day, a logical inverted.
Item FnDescend(const Node&, Args& args, const EvalContext& ctx) {
  const Value& x = args[0].value;
  if (x.IsText()) {
    std::string out = x.text();
    // 'A' (65) becomes 191 and 'B' (66) becomes 190, which turns their order round. The mask
    // brings 256 back to 0 for a zero byte.
    for (char& c : out) c = static_cast<char>((256 - static_cast<unsigned char>(c)) & 0xFF);
    return Value(std::move(out));
  }
  // Zero is handled apart because negating it would give a negative zero.
  if (x.IsNumber()) return Item::Number(x.number() == 0 ? 0.0 : -x.number(), SetDecimals());
  if (x.IsDate()) return Item::Number(kDescendDays - x.date().julian, 0);
  if (x.IsLogical()) return Value(!x.logical());
  return Fail(ctx, kErrType, kSubArgument,
              Describe(Msg::ExprOperandKind, {"DESCEND", KindName(x.ValType())}), List{x});
}

Item FnTransform(const Node&, Args& args, const EvalContext& ctx) {
  const Item& v = args[0];
  const Item& p = args[1];
  if (!(v.value.IsText() || v.value.IsNumber() || v.value.IsDate() || v.value.IsLogical()))
    return Fail(ctx, kErrType, kSubArgument,
                Describe(Msg::ExprOperandKind, {"TRANSFORM", KindName(v.value.ValType())}), List{v.value});
  return Value(Transform(v, p.value.text()));
}

template <bool (*Test)(char)>
Item FnIs(const Node&, Args& args, const EvalContext&) {
  const std::string& t = args[0].value.text();
  // Only the first character is tested; the test for an empty text must come first because Test
  // reads t[0].
  return Value(!t.empty() && Test(t[0]));
}

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// CHR(n): the character of code n modulo 256.
Item FnChr(const Node&, Args& args, const EvalContext&) {
  double v = args[0].value.number();
  // The remainder is taken before the cast, since a large double may not fit an integer type.
  // CHR(321) gives code 65, CHR(-1) gives 255, and NaN or infinity gives 0.
  long long code = std::isfinite(v) ? static_cast<long long>(std::fmod(std::trunc(v), 256.0)) : 0;
  if (code < 0) code += 256;
  return Value(std::string(1, static_cast<char>(code)));
}

Item FnAsc(const Node&, Args& args, const EvalContext&) {
  const std::string& t = args[0].value.text();
  // Read as unsigned, so bytes above 127 give 128 to 255 and not negative numbers.
  return Item::Number(t.empty() ? 0 : static_cast<unsigned char>(t[0]), 0);
}

Item FnDate(const Node&, Args&, const EvalContext&) { return Value(Date::Today()); }

// Names must be in upper case, because FindFunction compares them with the upper-cased name. The
// signature needs a letter for each of maxArgs arguments, as Call indexes it by argument position.
// A row whose function evaluates its own arguments needs the final true.
constexpr std::array kFunctions = {
    Function{"STR", 1, 3, "NNN", 'C', FnStr},
    Function{"STRZERO", 1, 3, "NNN", 'C', FnStrZero},
    Function{"DTOS", 1, 1, "D", 'C', FnDtos},
    Function{"DTOC", 1, 1, "D", 'C', FnDtoc},
    Function{"CTOD", 1, 1, "C", 'D', FnCtod},
    Function{"STOD", 1, 1, "C", 'D', FnStod},
    Function{"UPPER", 1, 1, "C", 'C', FnText<Upper>},
    Function{"LOWER", 1, 1, "C", 'C', FnText<Lower>},
    Function{"TRIM", 1, 1, "C", 'C', FnText<RTrim>},
    Function{"RTRIM", 1, 1, "C", 'C', FnText<RTrim>},
    Function{"LTRIM", 1, 1, "C", 'C', FnText<LeftTrimmed>},
    Function{"ALLTRIM", 1, 1, "C", 'C', FnText<BothTrimmed>},
    Function{"SUBSTR", 2, 3, "CNN", 'C', FnSubstr},
    Function{"LEFT", 2, 2, "CN", 'C', FnLeftRight<true>},
    Function{"RIGHT", 2, 2, "CN", 'C', FnLeftRight<false>},
    Function{"VAL", 1, 1, "C", 'N', FnVal},
    Function{"IIF", 3, 3, "L**", 'S', FnIif, true},
    Function{"IF", 3, 3, "L**", 'S', FnIif, true},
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
    Function{"MOD", 2, 2, "NN", 'N', FnMod},
    Function{"AT", 2, 2, "CC", 'N', FnAt<false>},
    Function{"RAT", 2, 2, "CC", 'N', FnAt<true>},
    Function{"STUFF", 4, 4, "CNNC", 'C', FnStuff},
    Function{"MIN", 2, 2, "**", 'S', FnMinMax<false>},
    Function{"MAX", 2, 2, "**", 'S', FnMinMax<true>},
    Function{"DESCEND", 1, 1, "*", 'U', FnDescend},
    Function{"TRANSFORM", 2, 2, "*C", 'C', FnTransform},
    Function{"ISALPHA", 1, 1, "C", 'L', FnIs<IsLetter>},
    Function{"ISDIGIT", 1, 1, "C", 'L', FnIs<IsDigitChar>},
    Function{"ISUPPER", 1, 1, "C", 'L', FnIs<IsUpperLetter>},
    Function{"ISLOWER", 1, 1, "C", 'L', FnIs<IsLowerLetter>},
    Function{"CHR", 1, 1, "N", 'C', FnChr},
    Function{"ASC", 1, 1, "C", 'N', FnAsc},
    Function{"DATE", 0, 0, "", 'D', FnDate},
};

// Checked while compiling: Args is a fixed array that Call fills without a bounds test, so a row
// with a larger maxArgs must also raise Args::kMax.
constexpr bool FitArgs() {
  for (const Function& f : kFunctions)
    if (f.maxArgs < 0 || static_cast<std::size_t>(f.maxArgs) > Args::kMax) return false;
  return true;
}
static_assert(FitArgs(), "a function takes more arguments than Args holds");

}  // namespace

Item Call(const Node& call, const EvalContext& ctx) {
  const Function& f = *call.function;
  Args args;
  if (!f.branches) {
    // In order, each checked before the next is evaluated: the first that is
    // not of its kind (after the handler's answer) is the call's result.
    args.count = call.args.size();
    for (std::size_t i = 0; i < args.count; ++i) {
      const char want = f.params[i];
      args.item[i] = Arg(call, i, want, ctx);
      if (want != '*' && args.item[i].value.ValType() != want) return std::move(args.item[i]);
    }
  }
  return f.eval(call, args, ctx);
}

// The pointer leads into the constant table, so it stays valid for the whole run and a node can
// keep it.
const Function* FindFunction(std::string_view name) {
  std::string upper = Upper(name);
  for (const Function& f : kFunctions)
    if (upper == f.name) return &f;
  return nullptr;
}

int ToInt(double n) {
  // NaN compares false with everything and would reach the cast, so it goes first. The two limits
  // come before the cast because converting a double outside the int range is undefined; within it
  // 2.9 gives 2 and -2.9 gives -2.
  if (std::isnan(n)) return 0;
  if (n >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (n <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(n);
}

std::string DtosOf(Date d) {
  // Each path of this function is meant to fill eight characters, so that dates line up when
  // joined into a key.
  if (d.julian <= 0) return std::string(8, ' ');
  int y, m, day;
  d.ToYmd(y, m, day);
  if (y < 1 || y > 9999) return std::string(8, '0');
  return d.Dtos();
}

std::string AsText(const Item& item) {
  const Value& v = item.value;
  if (v.IsText()) return v.text();
  // The number is written with the width and decimals its Item carries, and the padding is then
  // removed.
  if (v.IsNumber()) return AllTrim(StrOf(v.number(), item.width, item.decimals));
  if (v.IsDate()) return DToC(v.date());
  if (v.IsLogical()) return v.logical() ? "T" : "F";
  return Var2Char(v);
}

}  // namespace platform::expr
