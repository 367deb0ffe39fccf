/*
 * Keeps a grid of cells and a cursor that stays inside it: writing wraps and scrolls, while SetPos
 * clamps. Written and blanked cells take the current colour, so SetColor must come before the
 * output it is meant for.
 */
#include "platform/console/screen.h"

#include <algorithm>

namespace platform::console {

void Screen::Reset() {
  color_ = "w/n";
  attr_ = ColorAttribute(color_);
  for (auto& r : cells_) r.fill(Cell{' ', attr_});
  row_ = col_ = 0;
}

void Screen::Write(std::string_view text) {
  for (char c : text) {
    cells_[row_][col_] = Cell{c, attr_};
    // The wrap follows column 79 at once, so col_ is a valid index for the next character.
    if (++col_ == kConsoleCols) NewLine();
  }
}

void Screen::NewLine() {
  col_ = 0;
  if (row_ == kConsoleRows - 1)
    ScrollUp();
  else
    ++row_;
}

void Screen::SetPos(int row, int col) {
  row_ = std::clamp(row, 0, kConsoleRows - 1);
  col_ = std::clamp(col, 0, kConsoleCols - 1);
}

void Screen::Clear(int top, int left, int bottom, int right) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, kConsoleRows - 1);
  right = std::min(right, kConsoleCols - 1);
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) cells_[r][c] = Cell{' ', attr_};
}

void Screen::ScrollUp() {
  // Going from the top down, each row is copied before it is overwritten.
  for (int r = 1; r < kConsoleRows; ++r) cells_[r - 1] = cells_[r];
  cells_[kConsoleRows - 1].fill(Cell{' ', attr_});
}

void Screen::SetColor(std::string_view color) {
  color_ = std::string(color);
  attr_ = ColorAttribute(color_);
}

}  // namespace platform::console
