// Code page 852 text: the program keeps every text as bytes in this code page.
// Literals are written readably in UTF-8 source and turned into code page 852
// bytes at compile time with the _cp suffix:  "Błąd"_cp  is a std::string_view
// of the bytes 42 88 A5 64. A character outside code page 852 does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::cp852 {

// Unicode code points of the bytes 0x80..0xFF.
inline constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7,
    0x0142, 0x00EB, 0x0150, 0x0151, 0x00EE, 0x0179, 0x00C4, 0x0106,
    0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A,
    0x015B, 0x00D6, 0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0104, 0x0105, 0x017D, 0x017E,
    0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x011A,
    0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x0111, 0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE,
    0x011B, 0x2518, 0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161,
    0x0154, 0x00DA, 0x0155, 0x0170, 0x00FD, 0x00DD, 0x0163, 0x00B4,
    0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,
};

// The code page 852 byte of a code point; -1 when the code page has none.
constexpr int FromUnicode(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == cp) return static_cast<int>(0x80 + i);
  return -1;
}

constexpr char32_t ToUnicode(unsigned char b) {
  return b < 0x80 ? char32_t{b} : kHigh[b - 0x80];
}

// Runtime conversions, for the edges of the program (terminal, mail headers).
std::string ToUtf8(std::string_view cp852);
// Characters outside code page 852 become '?'.
std::string FromUtf8(std::string_view utf8);

namespace detail {
template <std::size_t N>
struct Utf8Literal {
  char text[N]{};
  consteval Utf8Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

template <std::size_t N>
struct Converted {
  std::array<char, N> bytes{};
  std::size_t size = 0;
};

// Throws (and so fails to compile) on bad UTF-8 or a character outside the code page.
template <std::size_t N>
consteval Converted<N> Convert(const char (&s)[N]) {
  Converted<N> out;
  std::size_t i = 0;
  while (i + 1 < N) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t cp = 0;
    int extra = 0;
    if (b < 0x80) { cp = b; }
    else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; extra = 1; }
    else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; extra = 2; }
    else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; extra = 3; }
    else throw "invalid UTF-8 in a code page 852 literal";
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= N - 1) throw "truncated UTF-8 in a code page 852 literal";
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) throw "invalid UTF-8 in a code page 852 literal";
      cp = (cp << 6) | (c & 0x3F);
    }
    int byte = FromUnicode(cp);
    if (byte < 0) throw "character outside code page 852";
    out.bytes[out.size++] = static_cast<char>(byte);
    i += 1 + extra;
  }
  return out;
}

template <Utf8Literal L>
struct Storage {
  static constexpr Converted<sizeof(L.text)> value = Convert(L.text);
};
}  // namespace detail

}  // namespace platform::cp852

namespace platform::literals {
template <platform::cp852::detail::Utf8Literal L>
constexpr std::string_view operator""_cp() {
  using S = platform::cp852::detail::Storage<L>;
  return std::string_view(S::value.bytes.data(), S::value.size);
}
}  // namespace platform::literals
