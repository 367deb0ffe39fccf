// A modal box as a window of its own: the lines of text, one button a
// caption, over the owner window (which is disabled while the box is up).
#pragma once

#include <windows.h>

#include "platform/console/backend.h"

namespace platform::win32 {

// Answers the chosen button counted from 1; 0 when an alert was closed
// without a choice (Esc or its close button). A box without an alert's
// buttons (MsgBox) answers 1 however it is closed.
int RunBox(HWND owner, const std::wstring& fallbackTitle, const console::Box& box);

}  // namespace platform::win32
