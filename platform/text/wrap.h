// Word wrap of a text to a line width, as memo lines: MLCount gives how many
// lines the text occupies, MemoLine the n-th of them.
//
// Rules: no line is longer than the width; a word that no longer fits begins
// the next line, and the blanks at such a break are dropped; a word longer than
// the width is cut after width characters; CR LF (or a lone LF) ends a line.
// Tabulators are expanded to blanks at tab stops counted from the start of
// each hard line. Without word wrap, lines are cut at the width.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.h"

namespace platform {

inline constexpr int kDefaultMemoWidth = 79;
inline constexpr int kDefaultTabSize = 4;

// tabSize: a number, or no value for the default.
int MLCount(std::string_view text, int width = kDefaultMemoWidth, const Value& tabSize = {},
            bool wordWrap = true);
// Line number `line` (from 1) filled with blanks to the width; blanks of the
// width for a line number beyond the last.
std::string MemoLine(std::string_view text, int width = kDefaultMemoWidth, int line = 1,
                     const Value& tabSize = {}, bool wordWrap = true);

// All the lines at once, without their filling blanks.
std::vector<std::string> WrapLines(std::string_view text, int width, int tabSize = kDefaultTabSize,
                                   bool wordWrap = true);

}  // namespace platform
