/*
 * Wraps text in two stages: HardLines splits it at line ends and expands tabulators, then WrapOne
 * cuts each hard line to the width. WrapLines joins the stages, and MLCount and MemoLine both wrap
 * the whole text anew through it, so the count and the line numbers agree for equal arguments.
 */
#include "platform/text/wrap.h"

namespace platform {

namespace {

// A fraction is dropped, so 4.9 gives 4; a number below 1 or a value that is no number gives the
// default.
int TabSizeOf(const Value& tabSize) {
  if (tabSize.IsNumber() && tabSize.number() >= 1) return static_cast<int>(tabSize.number());
  return kDefaultTabSize;
}

// The hard lines of the text (split at CR LF or LF), tabulators expanded.
// A break at the very end opens no further line.
std::vector<std::string> HardLines(std::string_view text, int tabSize) {
  std::vector<std::string> lines;
  std::string current;
  // Set once the current line holds a character: "a\n" gives one line, "a\n\nb" gives three, the
  // middle one empty.
  bool open = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n') {
      lines.push_back(std::move(current));
      current.clear();
      open = false;
      continue;
    }
    open = true;
    if (c == '\t') {
      // At least one blank is added even at a tab stop: with size 4, "ab" grows to 4 columns and
      // "abcd" to 8.
      do current += ' '; while (current.size() % static_cast<std::size_t>(tabSize) != 0);
    } else {
      current += c;
    }
  }
  if (open) lines.push_back(std::move(current));
  return lines;
}

void WrapOne(const std::string& line, std::size_t width, bool wordWrap, std::vector<std::string>& out) {
  if (line.size() <= width) {
    out.push_back(line);
    return;
  }
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t rest = line.size() - start;
    if (rest <= width) {
      out.push_back(line.substr(start));
      return;
    }
    std::size_t end = start + width;  // first character that does not fit
    std::size_t next = end;
    // A blank just past the width means the word ends exactly there, so no earlier break is
    // sought.
    if (wordWrap && line[end] != ' ') {
      // Break after the last blank that follows some word on this line.
      std::size_t blank = line.rfind(' ', end - 1);
      // Leading blanks alone are no place to break: "  abcdefgh" at width 5 starts with "  abc",
      // not with a blank line.
      if (blank != std::string::npos && blank > start &&
          line.find_first_not_of(' ', start) < blank) {
        // For "ab cde fg" at width 5 the lines are "ab", "cde" and "fg".
        end = blank;
        next = blank;
      }
    }
    std::string piece = line.substr(start, end - start);
    out.push_back(std::move(piece));
    if (wordWrap) {
      while (next < line.size() && line[next] == ' ') ++next;
    }
    // If only blanks followed, start is now the line's size and no empty line is added.
    start = next;
  }
}

}  // namespace

std::vector<std::string> WrapLines(std::string_view text, int width, int tabSize, bool wordWrap) {
  std::vector<std::string> out;
  // A width of 0 would keep WrapOne from ever advancing.
  if (width < 1) width = 1;
  if (tabSize < 1) tabSize = kDefaultTabSize;
  for (const auto& hard : HardLines(text, tabSize))
    WrapOne(hard, static_cast<std::size_t>(width), wordWrap, out);
  return out;
}

int MLCount(std::string_view text, int width, const Value& tabSize, bool wordWrap) {
  return static_cast<int>(WrapLines(text, width, TabSizeOf(tabSize), wordWrap).size());
}

std::string MemoLine(std::string_view text, int width, int line, const Value& tabSize, bool wordWrap) {
  if (width < 1) width = 1;
  auto lines = WrapLines(text, width, TabSizeOf(tabSize), wordWrap);
  std::string s;
  if (line >= 1 && line <= static_cast<int>(lines.size())) s = lines[static_cast<std::size_t>(line - 1)];
  // No wrapped line exceeds the width, so this only pads.
  s.resize(static_cast<std::size_t>(width), ' ');
  return s;
}

}  // namespace platform
