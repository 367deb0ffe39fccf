// The text console of 25 rows by 80 columns: a model of cells, cursor and
// colour, shown through a back end (full-screen terminal, plain stream, or
// headless for tests). All text is code page 852.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline constexpr int kConsoleRows = 25;
inline constexpr int kConsoleCols = 80;

// New line, then the text.
void QOut(std::string_view text);
// The text at the cursor.
void QQOut(std::string_view text);
int Row();
int Col();
void SetPos(int row, int col);
// Blanks the whole console in the current colour.
void Scroll();
// Blanks the region (inclusive bounds).
void Scroll(int top, int left, int bottom, int right);
// Sets the colour from an xBase colour text ("w/n", "n+/n*"); answers the previous one.
std::string SetColor(std::string_view color);
std::string CurrentColor();

// What the console model holds, for tests and back ends.
std::string ConsoleRowText(int row);  // 80 bytes of code page 852
char ConsoleCell(int row, int col);

}  // namespace platform
