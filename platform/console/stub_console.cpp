// Temporary plain console until the console model and its back ends land.
#include <cstdio>
#include <iostream>

#include "platform/console/console.h"
#include "platform/console/dialogs.h"
#include "platform/text/cp852.h"

namespace platform {
namespace {
// The position is counted from what is written, not read from the terminal, and row grows without
// wrapping at a screen height.
int row = 0, col = 0;
std::string color = "w/n";
std::shared_ptr<Object> app_window;
}  // namespace
void QOut(std::string_view text) {
  std::cout << "\n" << cp852::ToUtf8(text);
  ++row;
  // One code page 852 character is one byte, while its UTF-8 form can be longer, so the column
  // comes from the unconverted text.
  col = static_cast<int>(text.size());
}
void QQOut(std::string_view text) {
  std::cout << cp852::ToUtf8(text);
  col += static_cast<int>(text.size());
}
int Row() { return row; }
int Col() { return col; }
// Only the record changes: later text still goes wherever the stream stands.
void SetPos(int r, int c) { row = r; col = c; }
void Scroll() {}
void Scroll(int, int, int, int) {}
std::string SetColor(std::string_view c) { auto old = color; color = c; return old; }
std::string CurrentColor() { return color; }
// Nothing written is kept, so a row reads back as blanks.
std::string ConsoleRowText(int) { return std::string(kConsoleCols, ' '); }
char ConsoleCell(int, int) { return ' '; }
void MsgBox(std::string_view text, std::string_view title) {
  std::cout << "\n" << cp852::ToUtf8(title) << "\n" << cp852::ToUtf8(text) << std::endl;
}
int Alert(std::string_view text, const std::vector<std::string>&) {
  std::cout << "\n" << cp852::ToUtf8(text) << std::endl;
  // The choices are neither printed nor asked for: the first counts as chosen.
  return 1;
}
std::shared_ptr<Object> SetAppWindow() { return app_window; }
std::shared_ptr<Object> SetAppWindow(std::shared_ptr<Object> w) { auto old = app_window; app_window = std::move(w); return old; }
}  // namespace platform
