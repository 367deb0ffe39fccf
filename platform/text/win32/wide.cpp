/*
 * Converts the program's text and host paths to and from UTF-16. Wide and Narrow map character by
 * character through the code page 852 table, while the UTF-8 pair leaves the work to Windows,
 * calling it once to measure and once to fill.
 */
#include "platform/text/win32/wide.h"

#include <windows.h>

#include "platform/text/cp852.h"

namespace platform::win32 {

std::wstring Wide(std::string_view cp852) {
  std::wstring out;
  out.reserve(cp852.size());
  // Every code page 852 character lies in the basic plane: one UTF-16 unit each.
  for (char c : cp852) out += static_cast<wchar_t>(cp852::ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < utf16.size()) {
      ++i;  // a pair outside the basic plane: never in code page 852
      out += '?';
      continue;
    }
    // A surrogate that reaches this point has no entry in the table and becomes '?'.
    int b = cp852::FromUnicode(cp);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

std::wstring WideFromUtf8(std::string_view utf8) {
  // The Windows call treats a length of 0 as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  // With an explicit length the count includes no terminator, so the string is sized exactly.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8FromWide(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace platform::win32
