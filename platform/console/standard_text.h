// Texts for the user written straight to the process's standard output or
// standard error, without the console: what the program answers before any
// set-up has run (its usage, its version). The text is code page 852; each
// host's back end converts it at the edge the way the plain console lines are
// (UTF-8 bytes into a file or a pipe; on Windows, a console window is written
// in its own characters).
#pragma once

#include <string_view>

namespace platform::console {

enum class StandardStream { Output, Error };

// Writes the text (lines ended by "\n") and flushes the stream.
void WriteStandardText(StandardStream stream, std::string_view cp852);

}  // namespace platform::console
