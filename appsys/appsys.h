// The application window: the console window set-up, the guard on its close
// button, and the token splitter for the window settings file.
#pragma once

#include <string>

#include "platform/value/value.h"

// Creates the console window (position and font from ".\setings\main_pos.cfg"
// or centred with the default font), registers it as the application window,
// clears the console and shows the window with the input focus.
void AppSys();

// The window's close callback: ends the program while the public
// `wolno_zamykac` is true, otherwise tells the user why it cannot and returns.
void xclose();

// Cuts the text into the fields that are each ended by "|", trimmed; what
// follows the last "|" is dropped.
platform::List st_tok(std::string st);
