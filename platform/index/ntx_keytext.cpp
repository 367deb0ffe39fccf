// The stored text of NTX keys and back: numbers as zero-filled Str() text
// with negative numbers made to sort as text, dates as "YYYYMMDD".
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/error/messages.h"
#include "platform/index/ntx.h"
#include "platform/value/value.h"

namespace platform::index::ntx {
namespace {

// The table stops at 1e15, so FormatNumber may index it only when decimals is below 16.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
// Digits 0 to 9 become bytes 44 down to 35, all below '0' (48). A negative key therefore sorts
// before a positive one of the same width, and a larger magnitude sorts lower.
constexpr unsigned char kNegativeDigitBase = 44;  // digit d of a negative number is 44-d

[[noreturn]] void Unwritable(const std::string& what) { throw std::invalid_argument(Describe(Msg::NtxIndex, {what})); }

// Str(n, width, decimals) as the platform writes it, into out[0..width):
// right-aligned, a negative sign before the digits. False when it does not fit.
bool FormatNumber(double n, int width, int decimals, char* out) {
  if (!std::isfinite(n)) return false;
  char buf[400];
  int len = 0;
  // NAN fails the comparison below, so 16 or more decimals go to snprintf without touching the
  // table.
  double scaled = decimals < 16 ? n * kPowersOfTen[decimals] : NAN;
  if (std::fabs(scaled) < 0x1p50 && scaled == std::floor(scaled)) {
    // Exactly representable at these decimals: digits without printf.
    auto whole = static_cast<std::uint64_t>(std::fabs(scaled));
    char digits[24];
    int nd = 0;
    // Digits are gathered lowest first and written out backwards. With two decimals, 0.05 scales
    // to 5, is padded to three digits and comes out as "0.05".
    do {
      digits[nd++] = static_cast<char>('0' + whole % 10);
      whole /= 10;
    } while (whole != 0);
    while (nd < decimals + 1) digits[nd++] = '0';  // at least one digit before the point
    bool negative = scaled < 0;
    if (negative) buf[len++] = '-';
    for (int i = nd - 1; i >= 0; --i) {
      buf[len++] = digits[i];
      if (i == decimals && decimals > 0) buf[len++] = '.';
    }
  } else {
    // The longest doubles with many decimals can outgrow buf; snprintf then returns the length it
    // needed, and the number is refused instead of cut.
    len = std::snprintf(buf, sizeof buf, "%.*f", decimals, n);
    if (len < 0 || len >= static_cast<int>(sizeof buf)) return false;
  }
  // A negative number that rounds to zero is written as zero.
  if (buf[0] == '-' && std::strspn(buf + 1, "0.") == static_cast<std::size_t>(len - 1)) {
    // For example, -0.001 at two decimals prints as "-0.00" and becomes "0.00". The digit branch
    // never gets here, since it writes '-' only before a nonzero digit, which also stops strspn
    // inside the unterminated buffer.
    std::memmove(buf, buf + 1, static_cast<std::size_t>(len - 1));
    --len;
  }
  if (len > width) return false;
  std::memset(out, ' ', static_cast<std::size_t>(width - len));
  std::memcpy(out + (width - len), buf, static_cast<std::size_t>(len));
  return true;
}

// Blanks turn into zeros so that keys of one width compare byte by byte. At width 6 with two
// decimals, 12.5 is stored as "012.50", while -12.5 is formatted as "-12.50", then "012.50", then
// the bytes 44 43 42 '.' 39 44.
void WriteNumberText(double n, int width, int decimals, std::uint8_t* out) {
  // Decimals need room for the point and one digit before it: two decimals take a width of at
  // least 4.
  if (width < 1 || width > kMaxKeySize || decimals < 0 || (decimals > 0 && decimals + 2 > width))
    Unwritable(Describe(Msg::NtxNumericWidth, {std::to_string(width), std::to_string(decimals)}));
  char* text = reinterpret_cast<char*>(out);
  if (!FormatNumber(n, width, decimals, text))
    Unwritable(Describe(Msg::NtxNumberTooWide, {platform::NumberToText(n), std::to_string(width)}));
  int i = 0;
  while (i < width && text[i] == ' ') text[i++] = '0';
  if (i < width && text[i] == '-') {
    // The sign must become '0' before the loop, so that its place is changed along with the digits
    // and the first byte already marks the key as negative.
    text[i] = '0';
    for (int j = 0; j < width; ++j)
      if (text[j] >= '0' && text[j] <= '9')
        text[j] = static_cast<char>(kNegativeDigitBase - (text[j] - '0'));
  }
}

// Raised for bytes read from an index, hence FormatError; Unwritable reports values that cannot be
// stored, as invalid_argument.
[[noreturn]] void Unreadable(Msg what, const std::uint8_t* text, int size) {
  std::string shown(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
  throw FormatError(Describe(Msg::NtxIndex, {Describe(what, {shown})}));
}

// Undoes WriteNumberText, but also takes blanks and a plain '-'. Each kept byte takes one place in
// buf, so size must stay within its length.
double TextToNumber(const std::uint8_t* text, int size) {
  // Plain digits (with leading zeros or blanks and perhaps a '-'), or a
  // negative number's digits in their changed form; '.' stays as it is.
  char buf[kMaxKeySize + 2];
  int len = 0;
  bool negative = false, changed = false, plain = false, point = false, digit = false;
  for (int i = 0; i < size; ++i) {
    unsigned char c = text[i];
    if (c == ' ' && !digit && !negative) continue;
    if (c >= '0' && c <= '9') {
      plain = true;
      digit = true;
      buf[len++] = static_cast<char>(c);
    } else if (c >= kNegativeDigitBase - 9 && c <= kNegativeDigitBase) {
      changed = negative = true;
      digit = true;
      // Byte 42 gives back '2', since 44 - 42 is 2; the sign is kept apart in negative and applied
      // at the end.
      buf[len++] = static_cast<char>('0' + (kNegativeDigitBase - c));
    } else if (c == '.' && !point) {
      point = true;
      buf[len++] = '.';
    } else if (c == '-' && !digit && !negative) {
      negative = true;
    } else {
      Unreadable(Msg::NtxNumericKeyNotNumber, text, size);
    }
  }
  // Text with no digit is refused, and so is a mix of plain and changed digits, which
  // WriteNumberText never produces.
  if (!digit || (changed && plain)) Unreadable(Msg::NtxNumericKeyNotNumber, text, size);
  double value = 0;
  auto [end, ec] = std::from_chars(buf, buf + len, value);
  if (ec != std::errc() || end != buf + len) Unreadable(Msg::NtxNumericKeyNotNumber, text, size);
  return negative ? -value : value;
}

int TwoDigits(const std::uint8_t* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// Eight blanks stand for the empty date and give 0, the value JulianToText turns back into blanks.
std::int32_t TextToJulian(const std::uint8_t* text, int size) {
  if (size != 8) Unreadable(Msg::NtxDateKeyNotEightBytes, text, size);
  if (std::memcmp(text, "        ", 8) == 0) return 0;
  for (int i = 0; i < 8; ++i)
    if (text[i] < '0' || text[i] > '9') Unreadable(Msg::NtxDateKeyNotDate, text, size);
  int year = TwoDigits(text) * 100 + TwoDigits(text + 2);
  int month = TwoDigits(text + 4), day = TwoDigits(text + 6);
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31)
    Unreadable(Msg::NtxDateKeyNotDate, text, size);
  return Date::FromYmd(year, month, day).julian;
}

// Numbers outside four-digit years, fractions and NaN are refused before the cast to int32_t.
void JulianToText(double julian, std::uint8_t* out) {
  if (julian == 0) {
    std::memset(out, ' ', 8);
    return;
  }
  if (julian != std::floor(julian) || julian < 1721426 || julian > 5373484)  // 0001-01-01 .. 9999-12-31
    Unwritable(Describe(Msg::NtxDateKeyYears));
  int year, month, day;
  Date{static_cast<std::int32_t>(julian)}.ToYmd(year, month, day);
  // Four two-digit parts fill the eight bytes: 2024, 3, 15 becomes 20, 24, 3, 15 and then
  // "20240315".
  const int parts[4] = {year / 100, year % 100, month, day};
  for (int i = 0; i < 4; ++i) {
    out[2 * i] = static_cast<std::uint8_t>('0' + parts[i] / 10);
    out[2 * i + 1] = static_cast<std::uint8_t>('0' + parts[i] % 10);
  }
}

}  // namespace

// Writes textLen bytes for 'N', 8 for 'D', 1 for 'L' and keyLen for 'C', with no terminator; out
// must have that much room.
void KeyToText(const TagInfo& info, const std::uint8_t* key, std::uint8_t* out) {
  switch (info.keyType) {
    case 'N': WriteNumberText(DecodeNumberKey(key), info.textLen, info.textDec, out); return;
    case 'D': JulianToText(DecodeNumberKey(key), out); return;
    case 'L':
      if (key[0] != 'T' && key[0] != 'F') Unwritable(Describe(Msg::NtxLogicalKeyValue));
      out[0] = key[0];
      return;
    case 'C': std::memcpy(out, key, static_cast<std::size_t>(info.keyLen)); return;
    default: Unwritable(Describe(Msg::NtxUnknownKeyType, {std::string(1, info.keyType)}));
  }
}

// The way back from KeyToText. A type other than 'N', 'D' or 'L' is copied as it stands, where
// KeyToText throws for an unknown one.
void TextToKey(char keyType, const std::uint8_t* text, int size, std::uint8_t* out) {
  switch (keyType) {
    case 'N': EncodeNumberKey(TextToNumber(text, size), out); return;
    case 'D': EncodeNumberKey(static_cast<double>(TextToJulian(text, size)), out); return;
    case 'L':
      if (size != 1 || (text[0] != 'T' && text[0] != 'F')) Unreadable(Msg::NtxLogicalKeyText, text, size);
      out[0] = text[0];
      return;
    default: std::memcpy(out, text, static_cast<std::size_t>(size)); return;
  }
}

}  // namespace platform::index::ntx
