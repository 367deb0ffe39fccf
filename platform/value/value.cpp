/*
 * Implements the kinds of data a Value can carry and their conversions to and from text: dates as
 * day numbers, numbers as decimal text, letter case through two byte tables. The accessors look
 * into the variant and answer an empty value for another kind, so Empty and Var2Char can branch on
 * type() and then read. Text comes in through Date::FromDtos and Val and goes out through
 * Var2Char, which hands numbers to NumberToText and dates to DToC. DToC also depends on the date
 * format setting, and Date::Today on the clock.
 */
#include "platform/value/value.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/bytes/same_bytes.h"
#include "platform/settings/settings.h"
#include "platform/sysinfo/sysinfo.h"

namespace platform {

namespace {
// Has static lifetime because text() returns a reference and needs something to refer to when the
// value holds no text.
const std::string kEmptyText;

// Indexed by the byte as unsigned char: a plain char may be signed, and a byte from 0x80 up would
// then be a negative index. One byte maps to one byte, so changing case keeps a text's length.
constexpr unsigned char kUpper[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0x80, 0x9A, 0x90, 0xB6, 0x8E, 0xDE, 0x8F, 0x80, 0x9D, 0xD3, 0x8A, 0x8A, 0xD7, 0x8D, 0x8E, 0x8F,
    0x90, 0x91, 0x91, 0xE2, 0x99, 0x95, 0x95, 0x97, 0x97, 0x99, 0x9A, 0x9B, 0x9B, 0x9D, 0x9E, 0xAC,
    0xB5, 0xD6, 0xE0, 0xE9, 0xA4, 0xA4, 0xA6, 0xA6, 0xA8, 0xA8, 0xAA, 0x8D, 0xAC, 0xB8, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBD, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC6, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD1, 0xD1, 0xD2, 0xD3, 0xD2, 0xD5, 0xD6, 0xD7, 0xB7, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE3, 0xD5, 0xE6, 0xE6, 0xE8, 0xE9, 0xE8, 0xEB, 0xED, 0xED, 0xDD, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xEB, 0xFC, 0xFC, 0xFE, 0xFF,
};
constexpr unsigned char kLower[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0x87, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8B, 0x8B, 0x8C, 0xAB, 0x84, 0x86,
    0x82, 0x92, 0x92, 0x93, 0x94, 0x96, 0x96, 0x98, 0x98, 0x94, 0x81, 0x9C, 0x9C, 0x88, 0x9E, 0x9F,
    0xA0, 0xA1, 0xA2, 0xA3, 0xA5, 0xA5, 0xA7, 0xA7, 0xA9, 0xA9, 0xAA, 0xAB, 0x9F, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xA0, 0x83, 0xD8, 0xAD, 0xB9, 0xBA, 0xBB, 0xBC, 0xBE, 0xBE, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC7, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD0, 0xD4, 0x89, 0xD4, 0xE5, 0xA1, 0x8C, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xEE, 0x85, 0xDF,
    0xA2, 0xE1, 0x93, 0xE4, 0xE4, 0xE5, 0xE7, 0xE7, 0xEA, 0xA3, 0xEA, 0xFB, 0xEC, 0xEC, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFD, 0xFD, 0xFE, 0xFF,
};
}  // namespace

// Julian day number conversions (proleptic Gregorian calendar).
Date Date::FromYmd(int y, int m, int d) {
  // The year is counted from March, so that the leap day falls at its end: a is 1 for January and
  // February, which then belong to the year before as months 10 and 11 in mm.
  int a = (14 - m) / 12;
  int yy = y + 4800 - a;
  int mm = m + 12 * a - 3;
  // (153 * mm + 2) / 5 is the number of days before month mm: for April, mm is 1 and 155 / 5 = 31.
  // For 2000-01-01, yy is 6799 and mm is 10, and the sum is 1 + 306 + 2481635 + 1699 - 67 + 16 -
  // 32045 = 2451545.
  return Date{d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045};
}

void Date::ToYmd(int& year, int& month, int& day) const {
  // Undoes FromYmd in 64 bits, because 4 * a could overflow 32 bits for a large day number. For
  // 2451545, a is 2483589, b 67 centuries, c 36465, d 99 years, e 306 and m 10, which gives day 1,
  // month 1 and year 6700 + 99 - 4800 + 1 = 2000.
  std::int64_t a = static_cast<std::int64_t>(julian) + 32044;
  std::int64_t b = (4 * a + 3) / 146097;
  std::int64_t c = a - 146097 * b / 4;
  std::int64_t d = (4 * c + 3) / 1461;
  std::int64_t e = c - 1461 * d / 4;
  std::int64_t m = (5 * e + 2) / 153;
  day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  month = static_cast<int>(m + 3 - 12 * (m / 10));
  year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

std::string Date::Dtos() const {
  if (Empty()) return std::string(8, ' ');
  int y, m, d;
  ToYmd(y, m, d);
  char buf[48];
  // The remainder keeps a year past 9999 to four digits, so the text stays eight bytes long: 12024
  // is written as 2024.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y % 10000, m % 100, d % 100);
  return buf;
}

Date Date::FromDtos(std::string_view s) {
  // Only the first eight characters are read; anything after them is ignored.
  if (s.size() < 8) return {};
  int v[8];
  for (int i = 0; i < 8; ++i) {
    if (s[i] < '0' || s[i] > '9') return {};
    v[i] = s[i] - '0';
  }
  int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  int m = v[4] * 10 + v[5];
  int d = v[6] * 10 + v[7];
  if (m < 1 || m > 12 || d < 1 || d > 31 || y == 0) return {};
  const Date date = FromYmd(y, m, d);
  int yy, mm, dd;
  // The number is turned back to find days the month lacks: 20230229 becomes the number of March
  // 1, whose month and day differ from 2 and 29. The year needs no comparison, since December has
  // all 31 days and nothing can run over into the next year.
  date.ToYmd(yy, mm, dd);
  if (mm != m || dd != d) return {};  // the calendar moved it on: no such day
  return date;
}

Date Date::Today() {
  // One reading of the clock supplies all three parts, so they cannot come from both sides of
  // midnight.
  const LocalClock now = Now();
  return FromYmd(now.year, now.month, now.day);
}

// The reference points into this value and lasts only until the value is changed or destroyed;
// copy the text to keep it longer.
const std::string& Value::text() const {
  if (auto p = std::get_if<std::string>(&v_)) return *p;
  return kEmptyText;
}
// Does not convert: a value holding the text "12" answers 0 here. Val reads numbers from text.
double Value::number() const {
  if (auto p = std::get_if<double>(&v_)) return *p;
  return 0;
}
Date Value::date() const {
  if (auto p = std::get_if<Date>(&v_)) return *p;
  return {};
}
bool Value::logical() const {
  if (auto p = std::get_if<bool>(&v_)) return *p;
  return false;
}
List& Value::list() const {
  if (auto p = std::get_if<std::shared_ptr<List>>(&v_)) return **p;
  // A caller may write into the list it gets, so the spare one is cleared on each request and kept
  // per thread. What is written there is lost at the next call on a non-list in the same thread.
  static thread_local List empty;
  empty.clear();
  return empty;
}
std::shared_ptr<List> Value::list_ptr() const {
  if (auto p = std::get_if<std::shared_ptr<List>>(&v_)) return *p;
  return nullptr;
}
std::shared_ptr<Object> Value::object() const {
  if (auto p = std::get_if<std::shared_ptr<Object>>(&v_)) return *p;
  return nullptr;
}
// The block receives this call's own vector by reference: it may assign to its arguments without
// changing the caller's vector.
Value Value::Eval(std::vector<Value> args) const {
  if (auto p = std::get_if<std::shared_ptr<CodeBlock>>(&v_)) return (**p)(args);
  return {};
}

char Value::ValType() const {
  // type() is the variant's index cast to the enum, so the enumerators and the variant's
  // alternatives must stay in the same order, or the letters here and the accessors would
  // disagree.
  switch (type()) {
    case Type::Nil: return 'U';
    case Type::Text: return 'C';
    case Type::Number: return 'N';
    case Type::Date: return 'D';
    case Type::Logical: return 'L';
    case Type::List: return 'A';
    case Type::Object: return 'O';
    case Type::Block: return 'B';
  }
  return 'U';
}

bool Value::Empty() const {
  switch (type()) {
    case Type::Nil: return true;
    // Tabs and line ends count as blank here, while the trim functions remove spaces only: a text
    // of one tab is empty, yet AllTrim leaves it as it is.
    case Type::Text: return text().find_first_not_of(" \t\r\n") == std::string::npos;
    case Type::Number: return number() == 0;
    case Type::Date: return date().Empty();
    case Type::Logical: return !logical();
    case Type::List: return list().empty();
    case Type::Object: return object() == nullptr;
    case Type::Block: return false;
  }
  return true;
}

bool Value::operator==(const Value& o) const {
  // Two texts, the usual case of a field compared with a value: their bytes.
  const auto* a = std::get_if<std::string>(&v_);
  const auto* b = std::get_if<std::string>(&o.v_);
  if (a && b) return bytes::SameBytes(*a, *b);
  // Values of different kinds are unequal, with no conversion: the number 1 is not the text "1".
  // Code blocks, like lists and objects, compare by pointer.
  return v_ == o.v_;
}

std::string NumberToText(double n) {
  char buf[64];
  // Whole numbers below 1e15 have at most 15 digits and are printed in full; from there on "%.15g"
  // takes over and writes 1e15 as 1e+15. The finite test keeps infinities out of this branch.
  if (std::isfinite(n) && n == std::floor(n) && std::fabs(n) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", n);
    // Negative zero passes the whole-number test and prints with its sign, which is dropped here.
    if (std::string(buf) == "-0") return "0";
    return buf;
  }
  // Fifteen significant digits hide the noise of binary fractions: 0.1 + 0.2 comes out as 0.3.
  std::snprintf(buf, sizeof buf, "%.15g", n);
  return buf;
}

std::string Str(double n, int width, int decimals) {
  if (width < 1) return {};
  if (decimals < 0) decimals = 0;
  if (!std::isfinite(n)) return std::string(static_cast<std::size_t>(width), '*');
  if (decimals > 30) decimals = 30;
  char buf[400];  // the widest double with 30 decimals fits
  // The exact decimal expansion rounded to the decimals, as printf's "%.*f"
  // gives it, without printf's arithmetic on big numbers.
  const auto written = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::fixed, decimals);
  std::string digits(buf, written.ptr);
  // A negative number that rounds to zero is written as zero.
  if (!digits.empty() && digits[0] == '-' && digits.find_first_not_of("-0.") == std::string::npos)
    digits.erase(0, 1);
  // The sign of a rounded zero is already gone, so it cannot cause an overflow: Str(-0.004, 4, 2)
  // gives "0.00". Str(123.456, 5, 2) needs the six characters of "123.46" and gives five
  // asterisks.
  if (static_cast<int>(digits.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - digits.size(), ' ') + digits;
}

namespace {
double ValOfLongDigits(std::string_view s);
}  // namespace

// One pass over the usual case, up to 15 significant digits and 15
// decimals: the digits as a whole number divided by a power of ten, both
// exact, so that the one rounding of the division is the rounding strtod
// makes. Longer numbers are read by ValOfLongDigits.
double Val(std::string_view s) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  // Holds the digits without the point: "-12.50x" gives 1250 with 2 decimals, and 1250 / 100 =
  // 12.5 is negated at the end. An exponent is not read, so "1e5" is 1.
  std::int64_t mantissa = 0;
  int significant = 0, decimals = 0;
  bool digits = false;
  // The digits from p on into the mantissa, up to the first one past what
  // the pass reads exactly; those of the fraction counted as decimals.
  auto takeDigits = [&](bool fraction) {
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      digits = true;
      // Leading zeros do not count as significant, but those after the point still count as
      // decimals: "0.001" has one significant digit and three decimals.
      if (mantissa != 0 || *p != '0') ++significant;
      mantissa = mantissa * 10 + (*p - '0');
      if (fraction) ++decimals;
      // Stopping at the first digit past the limit keeps the mantissa below 10^16, well inside 64
      // bits. It leaves p in the middle of the number, which is harmless because ValOfLongDigits
      // starts again from s.
      if (significant > 15 || decimals > 15) return;
    }
  };
  takeDigits(false);
  if (significant <= 15 && p < end && *p == '.') {
    ++p;
    takeDigits(true);
  }
  // Without this flag a lone sign or point would be taken for a number; ".5" passes, as its digit
  // follows the point.
  if (!digits) return 0;
  if (significant > 15 || decimals > 15) return ValOfLongDigits(s);
  const double whole = static_cast<double>(mantissa);
  const double v = decimals == 0 ? whole : whole / kPow10[decimals];
  return negative ? -v : v;
}

namespace {
// The number's text as strtod reads it.
double ValOfLongDigits(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  const std::size_t start = i;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  }
  // strtod needs a terminated string, which a string_view does not promise. Passing only the sign,
  // digits and point also keeps it from reading an exponent or a hexadecimal number, so both paths
  // accept the same syntax.
  return std::strtod(std::string(s.substr(start, i - start)).c_str(), nullptr);
}
}  // namespace

std::string DToC(Date d) {
  std::string fmt = Set(kSetDateFormat).text();
  if (fmt.empty()) fmt = "yyyy.mm.dd";
  int y = 0, m = 0, dd = 0;
  if (!d.Empty()) d.ToYmd(y, m, dd);
  std::string out;
  for (std::size_t i = 0; i < fmt.size();) {
    auto rest = std::string_view(fmt).substr(i);
    auto lower = Lower(rest.substr(0, 4));
    char buf[16];
    // "yyyy" is tested before "yy", which would otherwise match twice and write the short year two
    // times. With "dd.mm.yyyy", 2000-01-01 gives "01.01.2000"; the empty date gives blanks of the
    // same widths with the points kept, so columns stay aligned.
    if (lower == "yyyy") { std::snprintf(buf, sizeof buf, "%04d", y % 10000); out += d.Empty() ? "    " : buf; i += 4; }
    else if (lower.substr(0, 2) == "yy") { std::snprintf(buf, sizeof buf, "%02d", y % 100); out += d.Empty() ? "  " : buf; i += 2; }
    else if (lower.substr(0, 2) == "mm") { std::snprintf(buf, sizeof buf, "%02d", m); out += d.Empty() ? "  " : buf; i += 2; }
    else if (lower.substr(0, 2) == "dd") { std::snprintf(buf, sizeof buf, "%02d", dd); out += d.Empty() ? "  " : buf; i += 2; }
    else { out += fmt[i]; ++i; }
  }
  return out;
}

std::string Var2Char(const Value& v) {
  switch (v.type()) {
    case Value::Type::Nil: return "NIL";
    case Value::Type::Text: return v.text();
    case Value::Type::Number: return NumberToText(v.number());
    case Value::Type::Date: return DToC(v.date());
    case Value::Type::Logical: return v.logical() ? ".T." : ".F.";
    case Value::Type::List: {
      std::string s = "{";
      bool first = true;
      for (const auto& e : v.list()) {
        if (!first) s += ", ";
        first = false;
        // Elements are converted recursively and texts go in without quotes, so a list of the text
        // "a" and a list of 1 and true gives {a, {1, .T.}}.
        s += e.IsText() ? e.text() : Var2Char(e);
      }
      return s + "}";
    }
    case Value::Type::Object: return v.object() ? v.object()->ClassName() : "NIL";
    case Value::Type::Block: return "{|| ... }";
  }
  return "";
}

// RTrim's temporary string lives until the full expression ends, by which time LTrim has copied
// what it needs.
std::string AllTrim(std::string_view s) { return LTrim(RTrim(s)); }
std::string LTrim(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return std::string(s.substr(i));
}
std::string RTrim(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}
std::string PadL(std::string_view s, std::size_t width) {
  std::string out(s);
  if (out.size() < width) out.insert(0, width - out.size(), ' ');
  return out;
}
std::string PadR(std::string_view s, std::size_t width) {
  std::string out(s);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}
std::string Upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(kUpper[static_cast<unsigned char>(c)]);
  return out;
}
char UpperChar(char c) { return static_cast<char>(kUpper[static_cast<unsigned char>(c)]); }
bool SameUpper(std::string_view a, std::string_view b) {
  // Unequal lengths settle the answer at once, because the table maps byte for byte.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (kUpper[static_cast<unsigned char>(a[i])] != kUpper[static_cast<unsigned char>(b[i])]) return false;
  return true;
}
std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(kLower[static_cast<unsigned char>(c)]);
  return out;
}

}  // namespace platform
