/*
 * Converts between the raw bytes of one record field and a Value, choosing the layout by the
 * field's type letter. Each entry point but the number check takes a FieldDef, and DecodeField,
 * EncodeField and HoldsExactValue find the bytes at its offset in the record. HoldsExactValue
 * judges the stored text without converting it, whereas DecodeField reports no error. EncodeField
 * writes into the caller's record in place, and its checks come before the first write, so a
 * refused value leaves the record unchanged.
 */
#include "platform/dbf/field.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/bytes/byte_order.h"

namespace platform::dbf {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Accepts blanks, an optional sign, digits with at most one point, then blanks up to the end. "
// -1.50 " passes; "1 2" fails because the scan stops at the second digit.
bool IsStoredNumber(const char* p, int len) {
  int i = 0;
  while (i < len && p[i] == ' ') ++i;
  // An all-blank or zero-length field counts as a sound number.
  if (i == len) return true;
  if (p[i] == '-' || p[i] == '+') ++i;
  int digits = 0;
  bool point = false;
  for (; i < len; ++i) {
    if (IsDigit(p[i])) ++digits;
    else if (p[i] == '.' && !point) point = true;
    else break;
  }
  // Refuses a lone sign or point, and a sign parted from its digits, as in "- 5".
  if (digits == 0) return false;
  while (i < len && p[i] == ' ') ++i;
  return i == len;
}

bool HoldsExactValue(const FieldDef& f, const char* rec) {
  const char* p = rec + f.offset;
  switch (f.type) {
    case 'N':
    case 'F':
      return IsStoredNumber(p, f.len);
    case 'D':
      return IsStoredDate(p, f.len);
    case 'L':
      // strchr also matches the terminating zero of its list, so a zero byte has to be ruled out
      // first.
      return f.len == 0 || (p[0] != '\0' && std::strchr("TtYyFfNn ", p[0]) != nullptr);
    default:
      return true;
  }
}

// A field of length 4 holds a little-endian binary number; other lengths hold decimal text, where
// all blanks give block 0 and true. Use block only when the result is true: "12x" returns false
// yet leaves 12 in it.
bool ReadMemoPointer(const FieldDef& f, const char* p, std::uint32_t& block) {
  block = 0;
  if (f.len == 4) {
    block = bytes::Le32(p);
    return true;
  }
  int i = 0;
  while (i < f.len && p[i] == ' ') ++i;
  std::uint64_t v = 0;
  for (; i < f.len && IsDigit(p[i]); ++i) {
    v = v * 10 + static_cast<std::uint64_t>(p[i] - '0');
    // Checked after each digit, so v cannot overflow its 64 bits: "4294967296" is refused at its
    // last digit.
    if (v > 0xFFFFFFFFu) return false;
  }
  while (i < f.len && p[i] == ' ') ++i;
  block = static_cast<std::uint32_t>(v);
  return i == f.len;
}

Value DecodeField(const FieldDef& f, const char* rec) {
  const char* p = rec + f.offset;
  switch (f.type) {
    case 'N':
    case 'F':
      return Val(std::string_view(p, f.len));
    case 'D':
      return Date::FromDtos(std::string_view(p, f.len));
    case 'L':
      return f.len > 0 && (p[0] == 'T' || p[0] == 't' || p[0] == 'Y' || p[0] == 'y');
    case 'I':
      return f.len == 4 ? Value(static_cast<double>(static_cast<std::int32_t>(bytes::Le32(p)))) : Value(0);
    case 'B': {
      if (f.len != 8) return 0;
      std::uint64_t bits = bytes::Le64(p);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return d;
    }
    case 'Y':
      // The integer counts ten-thousandths: 123400 reads as 12.34.
      return f.len == 8 ? Value(static_cast<double>(static_cast<std::int64_t>(bytes::Le64(p))) / 10000.0) : Value(0);
    case 'T':
      return f.len == 8 ? Value(Date{static_cast<std::int32_t>(bytes::Le32(p))}) : Value(Date{});
    default:
      return Value(p, static_cast<std::size_t>(f.len));
  }
}

EncodeResult EncodeField(const FieldDef& f, const Value& v, char* rec) {
  char* p = rec + f.offset;
  switch (f.type) {
    case 'N':
    case 'F': {
      if (!v.IsNumber()) return EncodeResult::WrongType;
      std::string s = Str(v.number(), f.len, f.dec);
      // Str fills the width with asterisks when the number does not fit.
      if (s.find('*') != std::string::npos) return EncodeResult::TooWide;
      std::memcpy(p, s.data(), f.len);
      return EncodeResult::Ok;
    }
    case 'D': {
      if (!v.IsDate()) return EncodeResult::WrongType;
      std::string s = v.date().Dtos();
      // Blanks first, so a date text shorter than the field leaves no old bytes behind.
      std::memset(p, ' ', f.len);
      std::memcpy(p, s.data(), std::min<std::size_t>(s.size(), f.len));
      return EncodeResult::Ok;
    }
    case 'L':
      if (!v.IsLogical()) return EncodeResult::WrongType;
      if (f.len > 0) p[0] = v.logical() ? 'T' : 'F';
      return EncodeResult::Ok;
    case 'I': {
      if (!v.IsNumber()) return EncodeResult::WrongType;
      double n = std::round(v.number());
      // Tested after rounding: 2147483647.4 still fits, 2147483647.5 does not. The cast below is
      // undefined outside this range.
      if (n < -2147483648.0 || n > 2147483647.0) return EncodeResult::TooWide;
      bytes::PutLe32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(n)));
      return EncodeResult::Ok;
    }
    case 'B': {
      if (!v.IsNumber()) return EncodeResult::WrongType;
      double d = v.number();
      std::uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      bytes::PutLe64(p, bits);
      return EncodeResult::Ok;
    }
    case 'Y': {
      if (!v.IsNumber()) return EncodeResult::WrongType;
      double scaled = std::round(v.number() * 10000.0);
      if (std::fabs(scaled) > 9.2e18) return EncodeResult::TooWide;
      bytes::PutLe64(p, static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled)));
      return EncodeResult::Ok;
    }
    case 'T': {
      if (!v.IsDate()) return EncodeResult::WrongType;
      bytes::PutLe32(p, static_cast<std::uint32_t>(v.date().julian));
      bytes::PutLe32(p + 4, 0);
      return EncodeResult::Ok;
    }
    case 'M':
      // The memo pointer is kept as it is: writing a memo is not supported.
      return EncodeResult::WrongType;
    default: {
      if (!v.IsText()) return EncodeResult::WrongType;
      const std::string& s = v.text();
      // Longer text is cut without notice: "abcdef" in a field of 4 stores "abcd" and still
      // answers Ok.
      std::size_t n = std::min<std::size_t>(s.size(), f.len);
      std::memcpy(p, s.data(), n);
      std::memset(p + n, ' ', f.len - n);
      return EncodeResult::Ok;
    }
  }
}

}  // namespace platform::dbf
