// The console's cells, cursor and colour, kept apart from how they are shown.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/console.h"

namespace platform::console {

struct Cell {
  char ch = ' ';
  std::uint8_t attr = 0x07;
};

class Screen {
 public:
  Screen() { Reset(); }
  void Reset();

  // Writes the text at the cursor; past column 79 it goes on at the start of
  // the next row, and past the last row the console scrolls up.
  void Write(std::string_view text);
  // Moves the cursor to the start of the next row, scrolling at the last one.
  void NewLine();
  void SetPos(int row, int col);
  // Blanks the region (inclusive, clipped to the console) in the current colour.
  void Clear(int top, int left, int bottom, int right);
  void ScrollUp();

  const Cell& at(int row, int col) const { return cells_[row][col]; }
  int row() const { return row_; }
  int col() const { return col_; }
  std::uint8_t attr() const { return attr_; }
  const std::string& color() const { return color_; }
  void SetColor(std::string_view color);

 private:
  std::array<std::array<Cell, kConsoleCols>, kConsoleRows> cells_;
  int row_ = 0, col_ = 0;
  std::uint8_t attr_ = 0x07;
  std::string color_;
};

}  // namespace platform::console
