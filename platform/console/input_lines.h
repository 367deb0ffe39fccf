// Lines of standard input, as the plain console reads its answers: the part of
// the input read so far is kept until a whole line is there.
#pragma once

#include <string>

namespace platform::console {

// Takes the next line out of `pending` (without its LF or CR LF): true with
// the line; at the end of input (atEnd) the rest without a line end, if any.
// False when no whole line is there yet, or nothing is left at the end.
bool TakeLine(std::string& pending, bool atEnd, std::string& line);

}  // namespace platform::console
