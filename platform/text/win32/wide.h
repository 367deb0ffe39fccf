// Code page 852 text and the UTF-16 of the Win32 wide functions.
#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

std::wstring Wide(std::string_view cp852);
// Characters outside code page 852 become '?'.
std::string Narrow(std::wstring_view utf16);

}  // namespace platform::win32
