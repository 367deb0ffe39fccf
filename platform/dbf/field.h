// Fields of a DBF record: their definitions and the conversion between the
// bytes of a record and the platform's values.
#pragma once

#include <cstdint>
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
// of a day that exists (years 1 to 9999).
bool IsStoredDate(const char* p, int len);
// The block a memo field points to (0: none): a decimal number among blanks
// in a 10-byte field, a 32-bit number in a 4-byte one. False when the bytes
// are neither blanks nor such a number.
bool ReadMemoPointer(const FieldDef& f, const char* p, std::uint32_t& block);

// Writes v into field f of the record; false when the value does not fit
// (a number wider than the field, a value of the wrong kind). Texts are
// padded with blanks or cut to the field's length.
enum class EncodeResult { Ok, WrongType, TooWide };
EncodeResult EncodeField(const FieldDef& f, const Value& v, char* rec);

}  // namespace platform::dbf
