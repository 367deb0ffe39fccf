/*
 * Builds index keys straight from the bytes of a record, without evaluating the key expression
 * each time. KeyPlan::For walks the expression once and either records where the key's parts lie,
 * as segments or as a single field, or returns null when the shape is not covered. KeyPlan::Write
 * then runs that plan for a record. The bytes have to match what the expression's own functions
 * would give, so the fast paths take only plain cases and leave the rest to Val, StrOf and Date.
 */
#include "platform/expr/key_plan.h"

#include <array>
#include <cstring>

#include "platform/expr/functions.h"
#include "platform/expr/number_text.h"
#include "platform/index/keylist.h"
#include "platform/value/value.h"

namespace platform::expr {

namespace {

// Indexed by a count of decimals from 0 to 15, which is why ReadStoredNumber stops at kExactDigits
// decimals.
constexpr std::int64_t kPow10[] = {1,          10,          100,          1000,          10000,
                                   100000,     1000000,     10000000,     100000000,     1000000000,
                                   10000000000, 100000000000, 1000000000000, 10000000000000,
                                   100000000000000, 1000000000000000};
// Significant digits a double holds exactly and prints back unchanged.
constexpr int kExactDigits = 15;

// Filled from Upper on first use, so a key byte converts just as the UPPER function converts it,
// at the cost of one lookup.
const std::array<std::uint8_t, 256>& UpperTable() {
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
      char c = static_cast<char>(i);
      t[i] = static_cast<std::uint8_t>(Upper(std::string_view(&c, 1))[0]);
    }
    return t;
  }();
  return table;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Zero has no digits here, so the whole part of 0.25 takes nothing from the exact digits. The
// value must not be negative.
int DigitCount(std::int64_t v) {
  int n = 0;
  while (v > 0) { ++n; v /= 10; }
  return n;
}

const Node* FieldOf(const Node& n, char type) {
  if (n.kind != Node::Kind::Field || n.field->type != type) return nullptr;
  return &n;
}
// Accepts a literal only, since the plan is fixed before a record is seen. ToInt makes the value
// agree with what the functions would use.
bool ConstantNumber(const Node& n, int& value) {
  if (n.kind != Node::Kind::Literal || !n.literal.IsNumber()) return false;
  value = ToInt(n.literal.number());
  return true;
}

// The part [start, start+count) of a C field that SUBSTR, LEFT or RIGHT with
// constant arguments take; false for any other shape.
bool FieldSlice(const Node& call, int& from, int& count) {
  if (call.args.empty()) return false;
  const Node* field = FieldOf(*call.args[0], 'C');
  if (!field) return false;
  int len = field->field->len;
  std::string name = call.function->name;
  // The default for b serves SUBSTR without a count: the rest of the field is taken.
  int a = 0, b = len;
  if (call.args.size() > 1 && !ConstantNumber(*call.args[1], a)) return false;
  if (call.args.size() > 2 && !ConstantNumber(*call.args[2], b)) return false;
  int start = 0, take = 0;
  if (name == "SUBSTR") {
    // Follows FnSubstr on the field's full length: with 10 characters, start 3 gives offset 2 and
    // start -4 gives offset 6. A start past the end gives an empty slice.
    start = a < 0 ? std::max(0, len + a) : a > 0 ? a - 1 : 0;
    if (start >= len) start = len, take = 0;
    else take = std::min(len - start, std::max(0, b));
  } else if (name == "LEFT") {
    take = std::clamp(a, 0, len);
  } else if (name == "RIGHT") {
    take = std::clamp(a, 0, len);
    // For a field of 10 characters at offset 21, RIGHT with 3 gives start 7, so 3 bytes are copied
    // from offset 28.
    start = len - take;
  } else {
    return false;
  }
  from = field->field->offset + start;
  count = take;
  return true;
}

// Describes one leaf as a segment of fixed length. On false the segment may be half filled, and
// Joined drops it.
bool Segment(const Node& n, KeySegment& s) {
  if (n.kind == Node::Kind::Field && n.field->type == 'C') {
    s.kind = KeySegment::Kind::Copy;
    s.from = n.field->offset;
    s.length = n.field->len;
    return true;
  }
  if (n.kind == Node::Kind::Literal && n.literal.IsText()) {
    s.kind = KeySegment::Kind::Literal;
    s.text = n.literal.text();
    s.length = static_cast<int>(s.text.size());
    return true;
  }
  if (n.kind != Node::Kind::Call) return false;
  std::string name = n.function->name;
  if (name == "UPPER") {
    const Node* f = FieldOf(*n.args[0], 'C');
    if (!f) return false;
    s.kind = KeySegment::Kind::Upper;
    s.from = f->field->offset;
    s.length = f->field->len;
    return true;
  }
  if (name == "DTOS") {
    const Node* f = FieldOf(*n.args[0], 'D');
    // WriteDtos reads exactly eight stored bytes, so a date field of another length is refused.
    if (!f || f->field->len != 8) return false;
    s.kind = KeySegment::Kind::Dtos;
    s.from = f->field->offset;
    s.length = 8;
    return true;
  }
  if (name == "STR") {
    // Both N and F are accepted because WriteStr reads either as digits in text form.
    const Node* f = FieldOf(*n.args[0], 'N');
    if (!f) f = FieldOf(*n.args[0], 'F');
    if (!f) return false;
    s.kind = KeySegment::Kind::Str;
    s.from = f->field->offset;
    s.fieldLen = f->field->len;
    if (n.args.size() == 1) {
      s.width = f->field->len;
      s.decimals = f->field->dec;
    } else {
      if (!ConstantNumber(*n.args[1], s.width)) return false;
      // A width without decimals means none, as in StrText.
      s.decimals = 0;
      if (n.args.size() > 2 && !ConstantNumber(*n.args[2], s.decimals)) return false;
    }
    // A width below 1 makes STR fall back on the carried width, which is not worked out here, so
    // such a key gets no plan.
    if (s.width < 1 || s.width > 255) return false;
    s.length = s.width;
    return true;
  }
  if (name == "SUBSTR" || name == "LEFT" || name == "RIGHT") {
    if (!FieldSlice(n, s.from, s.length)) return false;
    s.kind = KeySegment::Kind::Copy;
    return true;
  }
  return false;
}

// The leaves of a chain of text joins, left to right.
bool Joined(const Node& n, std::vector<KeySegment>& out) {
  // Only a "+" that gives a text is split. Both (A+B)+C and A+(B+C) yield the segments A, B, C.
  if (n.kind == Node::Kind::Binary && n.op == "+" && n.type == 'C')
    return Joined(*n.args[0], out) && Joined(*n.args[1], out);
  KeySegment s;
  if (!Segment(n, s)) return false;
  out.push_back(std::move(s));
  return true;
}

void WriteDtos(const char* p, char* out) {
  // Stored as YYYYMMDD already when it is a plain date; anything else goes
  // through the calendar as the date value does.
  bool digits = true;
  for (int i = 0; i < 8; ++i) digits = digits && IsDigit(p[i]);
  if (digits) {
    int y = (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
    int m = (p[4] - '0') * 10 + (p[5] - '0');
    int d = (p[6] - '0') * 10 + (p[7] - '0');
    // Days up to 28 exist in each month, so no calendar is needed. "20240229" fails this test and
    // goes through Date, which decides whether the day exists.
    if (y != 0 && m >= 1 && m <= 12 && d >= 1 && d <= 28) {
      std::memcpy(out, p, 8);
      return;
    }
  }
  Date date = Date::FromDtos(std::string_view(p, 8));
  // Eight blanks, the same as DtosOf writes for the empty date.
  if (date.Empty()) {
    std::memset(out, ' ', 8);
    return;
  }
  int y, m, d;
  date.ToYmd(y, m, d);
  y %= 10000;
  char buf[8] = {static_cast<char>('0' + y / 1000), static_cast<char>('0' + y / 100 % 10),
                 static_cast<char>('0' + y / 10 % 10), static_cast<char>('0' + y % 10),
                 static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10),
                 static_cast<char>('0' + d / 10), static_cast<char>('0' + d % 10)};
  std::memcpy(out, buf, 8);
}

}  // namespace

// With at most 15 digits the mantissa and the power of ten are both exact doubles, so the single
// division rounds once and gives the nearest double: 12.50 is 1250 / 100.
double StoredNumber::Value() const {
  double v = decimals == 0 ? static_cast<double>(mantissa)
                           : static_cast<double>(mantissa) / static_cast<double>(kPow10[decimals]);
  return negative ? -v : v;
}

// False means the number has more digits than can be held exactly, and the caller must decode it
// another way. Other characters after the number just end it.
bool ReadStoredNumber(const char* p, int len, StoredNumber& n) {
  // The grammar of Val: blanks, a sign, digits, a point, digits.
  n = StoredNumber{};
  int i = 0;
  while (i < len && (p[i] == ' ' || p[i] == '\t')) ++i;
  if (i < len && (p[i] == '-' || p[i] == '+')) {
    n.negative = p[i] == '-';
    ++i;
  }
  int significant = 0;
  bool any = false;
  auto digit = [&](char c) {
    any = true;
    // Leading zeros do not count as significant: "0.005" gives mantissa 5 with 3 decimals and one
    // significant digit.
    if (n.mantissa == 0 && c == '0') return;
    n.mantissa = n.mantissa * 10 + (c - '0');
    ++significant;
  };
  while (i < len && IsDigit(p[i]) && significant <= kExactDigits) digit(p[i++]);
  if (i < len && p[i] == '.') {
    ++i;
    while (i < len && IsDigit(p[i]) && significant <= kExactDigits && n.decimals < kExactDigits) {
      digit(p[i++]);
      ++n.decimals;
    }
  }
  // The loops let a sixteenth significant digit in, and it is refused here. A digit still unread
  // means that a limit stopped the loop.
  if (significant > kExactDigits || (i < len && IsDigit(p[i]))) return false;
  if (!any) n = StoredNumber{};  // no digits: 0, whatever the sign
  return true;
}

// A whole number stored as str() of that width would write it: blanks, an
// optional minus, digits without a leading zero (or a lone zero). Its text is
// then the result as it stands.
static bool StoredAsStrWrites(const char* p, int len) {
  if (len > kExactDigits) return false;
  int i = 0;
  while (i < len && p[i] == ' ') ++i;
  // An all-blank field is refused because its value is 0, which STR writes as a digit.
  if (i == len) return false;
  if (p[i] == '-') {
    ++i;
    // Refuses "-0" and "-05", which STR would not write that way.
    if (i == len || p[i] == '0') return false;
  }
  // A zero is accepted only as the last character, so "  0" passes and "007" does not.
  if (p[i] == '0') return i == len - 1;
  for (; i < len; ++i)
    if (!IsDigit(p[i])) return false;
  return true;
}

void WriteStr(const char* p, int len, int width, int decimals, char* out) {
  if (decimals == 0 && len == width && StoredAsStrWrites(p, len)) {
    std::memcpy(out, p, static_cast<std::size_t>(len));
    return;
  }
  StoredNumber n;
  // The fast path never rounds: asking for fewer decimals than are stored goes to StrOf, as does a
  // negative zero.
  bool fast = ReadStoredNumber(p, len, n) && !(n.negative && n.mantissa == 0) &&
              decimals >= n.decimals && width >= 2 && width <= 100 && decimals <= 60;
  std::int64_t whole = 0, fraction = 0;
  if (fast) {
    whole = n.mantissa / kPow10[n.decimals];
    fraction = n.mantissa % kPow10[n.decimals];
    // Keeps the result within the exact digits, which also bounds what is written into buf: 15
    // digits plus a lone zero, a point and a sign fit well inside 40.
    fast = DigitCount(whole) + decimals <= kExactDigits;
  }
  if (!fast) {
    double v = Val(std::string_view(p, static_cast<std::size_t>(len)));
    std::string s = StrOf(v, width, decimals);
    std::memcpy(out, s.data(), static_cast<std::size_t>(width));
    return;
  }
  char buf[40];
  // Filled from the end. For "12.5" in width 8 with 2 decimals, whole is 12 and fraction 5; "0",
  // "5", ".", "2", "1" are stored backwards as "12.50", and three blanks go before it.
  int at = sizeof buf;
  // Decimals: the stored ones, then zeros.
  for (int k = decimals; k > n.decimals; --k) buf[--at] = '0';
  for (int k = 0; k < n.decimals; ++k) {
    buf[--at] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  if (decimals > 0) buf[--at] = '.';
  // Runs at least once, so a number below 1 still gets its zero before the point.
  do {
    buf[--at] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole > 0);
  if (n.negative) buf[--at] = '-';
  int size = static_cast<int>(sizeof buf) - at;
  // A number too wide for its place fills the whole width with asterisks, so the key length does
  // not change.
  if (size > width) {
    std::memset(out, '*', static_cast<std::size_t>(width));
    return;
  }
  std::memset(out, ' ', static_cast<std::size_t>(width - size));
  std::memcpy(out + (width - size), buf + at, static_cast<std::size_t>(size));
}

std::unique_ptr<KeyPlan> KeyPlan::For(const Node& root, char keyType, int keyLen) {
  auto plan = std::make_unique<KeyPlan>();
  if (keyType == 'C') {
    if (!Joined(root, plan->segments)) return nullptr;
    int total = 0;
    for (const auto& s : plan->segments) total += s.length;
    // Write puts out exactly the sum of the segment lengths, so a sum other than the key length
    // gives no plan.
    if (total != keyLen) return nullptr;
    plan->kind = Kind::Text;
    return plan;
  }
  // Number, date and logical keys are planned only for a bare field; any calculation on it gives
  // no plan.
  if (root.kind != Node::Kind::Field) return nullptr;
  plan->field = root.field;
  char t = root.field->type;
  if (keyType == 'N' && (t == 'N' || t == 'F' || t == 'I' || t == 'B' || t == 'Y')) plan->kind = Kind::Number;
  else if (keyType == 'D' && (t == 'D' || t == 'T')) plan->kind = Kind::Date;
  else if (keyType == 'L' && t == 'L') plan->kind = Kind::Logical;
  else return nullptr;
  return plan;
}

// The caller supplies a buffer large enough for the key; no closing zero is written. For a text
// key the segments fill it from left to right.
void KeyPlan::Write(const char* record, std::uint8_t* out) const {
  switch (kind) {
    case Kind::Text: {
      char* o = reinterpret_cast<char*>(out);
      for (const auto& s : segments) {
        const char* p = record + s.from;
        switch (s.kind) {
          case KeySegment::Kind::Copy:
            std::memcpy(o, p, static_cast<std::size_t>(s.length));
            break;
          case KeySegment::Kind::Upper: {
            const auto& table = UpperTable();
            for (int i = 0; i < s.length; ++i)
              o[i] = static_cast<char>(table[static_cast<unsigned char>(p[i])]);
            break;
          }
          case KeySegment::Kind::Dtos:
            WriteDtos(p, o);
            break;
          case KeySegment::Kind::Str:
            WriteStr(p, s.fieldLen, s.width, s.decimals, o);
            break;
          case KeySegment::Kind::Literal:
            std::memcpy(o, s.text.data(), s.text.size());
            break;
        }
        // Each kind of segment writes exactly s.length bytes, which puts the next one in its right
        // place.
        o += s.length;
      }
      return;
    }
    case Kind::Number: {
      double v;
      StoredNumber n;
      // Digits in text form are read directly when they can be held exactly. Longer numbers and
      // the other numeric field types are decoded by DecodeField.
      if ((field->type == 'N' || field->type == 'F') &&
          ReadStoredNumber(record + field->offset, field->len, n))
        v = n.Value();
      else
        v = dbf::DecodeField(*field, record).number();
      index::EncodeNumberKey(v, out);
      return;
    }
    case Kind::Date:
      // A date key is the day number encoded as a number key, so dates sort by day; a T field adds
      // only its date part.
      index::EncodeNumberKey(static_cast<double>(dbf::DecodeField(*field, record).date().julian), out);
      return;
    case Kind::Logical:
      out[0] = dbf::DecodeField(*field, record).logical() ? 'T' : 'F';
      return;
  }
}

}  // namespace platform::expr
