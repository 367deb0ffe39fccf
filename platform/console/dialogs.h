// Modal boxes over the console, and the application-window registration.
// In a composed text ";" and CR LF both break lines.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.h"

namespace platform {

// A box with the text and title; returns when the user closes it.
void MsgBox(std::string_view text, std::string_view title);
// A box with the text and one button per caption; answers the number of the
// chosen button, counted from 1 (0 when the box was closed without a choice).
int Alert(std::string_view text, const std::vector<std::string>& buttons);

// The registered application window, or null while none is registered.
std::shared_ptr<Object> SetAppWindow();
// Registers the application window; answers the previous one.
std::shared_ptr<Object> SetAppWindow(std::shared_ptr<Object> window);

}  // namespace platform
