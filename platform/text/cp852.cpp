/*
 * Converts whole texts between code page 852 and UTF-8 at run time, one character at a time, with
 * the header's ToUnicode and FromUnicode doing the mapping.
 */
#include "platform/text/cp852.h"

namespace platform::cp852 {

std::string ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char b : text) {
    char32_t cp = ToUnicode(b);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      // Three bytes are enough: the highest code point in kHigh is 0x25A0.
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string FromUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t cp = 0;
    std::size_t extra = 0;
    if (b < 0x80) cp = b;
    else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; extra = 1; }
    else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; extra = 2; }
    else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; extra = 3; }
    else { out += '?'; ++i; continue; }
    // A sequence cut off by the end of the text gives a single '?' and ends the conversion, so the
    // loop below never reads past the end.
    if (extra > 0 && i + extra >= s.size()) {
      out += '?';
      break;
    }
    for (std::size_t k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    int byte = FromUnicode(cp);
    out += byte < 0 ? '?' : static_cast<char>(byte);
    // The whole sequence is stepped over, so an unmapped character gives one '?' however many
    // bytes it had.
    i += 1 + extra;
  }
  return out;
}

}  // namespace platform::cp852
