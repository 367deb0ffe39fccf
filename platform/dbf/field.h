// Fields of a DBF record: their definitions and the conversion between the
// bytes of a record and the platform's values.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/value/value.h"

namespace platform::dbf {

struct FieldDef {
  std::string name;      // upper case, as stored (at most 10 characters)
  char type = 'C';       // C N F D L M I B Y T (also G P V W Q... kept as raw text)
  int len = 0;           // bytes in the record
  int dec = 0;           // decimals (N, F, B, Y)
  int offset = 0;        // offset in the record buffer; the deleted flag is byte 0
  std::uint8_t flags = 0;  // field flags byte of FoxPro / Visual FoxPro headers
};

// The value of field f in the record starting at rec:
// C: text of len bytes as stored; N, F: number (blanks read as 0);
// D: date (blanks read as the empty date); L: logical (T t Y y true);
// M: the memo pointer as stored, as text (the memo itself is not read);
// I: 32-bit integer; B: 64-bit double; Y: currency (64-bit, 4 decimals);
// T: date and time, read as its date.
Value DecodeField(const FieldDef& f, const char* rec);

// The stored forms other engines write, checked before a table is used.
// A number: blanks only (read as 0), or optional blanks, an optional sign,
// digits with at most one decimal point, optional blanks.
bool IsStoredNumber(const char* p, int len);
// A date: blanks or eight zeros (the empty date), or eight digits YYYYMMDD
// of a day that exists (years 1 to 9999). Inline: every date of a table is
// checked when it is opened.
inline bool IsStoredDate(const char* p, int len) {
  if (len != 8) {
    int blanks = 0;
    while (blanks < len && p[blanks] == ' ') ++blanks;
    return blanks == len;
  }
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if (v == 0x2020202020202020u) return true;
  // Eight digits: high nibbles 3, low nibbles that do not carry past 9.
  if ((v & 0xF0F0F0F0F0F0F0F0u) != 0x3030303030303030u ||
      ((v + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) != 0x3030303030303030u)
    return false;
  int y, m, d;
  if constexpr (std::endian::native == std::endian::little) {
    // Each pair of digits at once: the first of a pair is the lower byte.
    const std::uint64_t digits = v - 0x3030303030303030u;
    const std::uint64_t pairs = digits * 10 + (digits >> 8);
    y = static_cast<int>(pairs & 0xFF) * 100 + static_cast<int>(pairs >> 16 & 0xFF);
    m = static_cast<int>(pairs >> 32 & 0xFF);
    d = static_cast<int>(pairs >> 48 & 0xFF);
  } else {
    auto num = [p](int from, int n) {
      int r = 0;
      for (int i = from; i < from + n; ++i) r = r * 10 + (p[i] - '0');
      return r;
    };
    y = num(0, 4);
    m = num(4, 2);
    d = num(6, 2);
  }
  if (y == 0 && m == 0 && d == 0) return true;  // zeros: the empty date of some writers
  static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  return d <= kDays[m] || (m == 2 && d == 29 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0));
}
// True when the value DecodeField reads from field f of the record is what
// its bytes really hold: a number field a stored number as IsStoredNumber
// says, a date field a date as IsStoredDate says, a logical field one of
// T t Y y F f N n or a blank. False for the bytes that are read as some
// value all the same (asterisks and letters in a number, a day that does
// not exist, "?" in a logical). Texts and binary fields always hold their
// value.
bool HoldsExactValue(const FieldDef& f, const char* rec);

// The block a memo field points to (0: none): a decimal number among blanks
// in a 10-byte field, a 32-bit number in a 4-byte one. False when the bytes
// are neither blanks nor such a number.
bool ReadMemoPointer(const FieldDef& f, const char* p, std::uint32_t& block);

// Writes v into field f of the record; false when the value does not fit
// (a number wider than the field, a value of the wrong kind). Texts are
// padded with blanks or cut to the field's length. Only the field's own
// bytes are written, none read.
enum class EncodeResult { Ok, WrongType, TooWide };
EncodeResult EncodeField(const FieldDef& f, const Value& v, char* rec);

}  // namespace platform::dbf
