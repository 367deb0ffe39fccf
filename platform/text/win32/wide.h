// Text for the Win32 wide functions: code page 852 (the program's text) and
// UTF-8 (host paths, as the file layer spells them) to UTF-16 and back.
#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

std::wstring Wide(std::string_view cp852);
// Characters outside code page 852 become '?'.
std::string Narrow(std::wstring_view utf16);

// A host path to the wide functions' form and back; bytes that are not UTF-8
// become U+FFFD, which no file name can hold.
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view utf16);

}  // namespace platform::win32
