// The window classes of the console window and of the boxes, by which the
// program's own tests find them.
#pragma once

namespace platform::win32 {
inline constexpr wchar_t kConsoleWindowClass[] = L"WirdanConsole";
inline constexpr wchar_t kBoxWindowClass[] = L"WirdanBox";
// Control identifiers of a box: its lines, then its buttons, counted from 0.
inline constexpr int kBoxFirstLineId = 1000;
inline constexpr int kBoxFirstButtonId = 100;
}  // namespace platform::win32
