// xBase colour texts: "fore/back[,next pair...]", only the first pair counts
// for console output.
#include <cctype>
#include <string>

#include "platform/console/console.h"

namespace platform {
namespace {

// One side of a pair: its colour number 0-7 (8-15 when written as a number)
// and the "+" and "*" marks found in it.
struct Side {
  int color = 0;
  bool plus = false;
  bool star = false;
};

Side ParseSide(std::string_view s) {
  Side side;
  std::string letters;
  int number = -1;
  for (char c : s) {
    if (c == '+') side.plus = true;
    else if (c == '*') side.star = true;
    else if (std::isdigit(static_cast<unsigned char>(c))) number = (number < 0 ? 0 : number * 10) + (c - '0');
    else if (std::isalpha(static_cast<unsigned char>(c))) letters += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (number >= 0) {
    side.color = number & 0x0F;
    return side;
  }
  // Blue 1, green 2, red 4; the names combine them.
  int c = 0;
  for (char l : letters) {
    if (l == 'b') c |= 1;
    else if (l == 'g') c |= 2;
    else if (l == 'r') c |= 4;
    else if (l == 'w') c |= 7;
  }
  side.color = c;
  return side;
}

}  // namespace

std::uint8_t ColorAttribute(std::string_view color) {
  std::string_view pair = color.substr(0, color.find(','));
  auto slash = pair.find('/');
  Side fore = ParseSide(pair.substr(0, slash));
  Side back = slash == std::string_view::npos ? Side{} : ParseSide(pair.substr(slash + 1));
  int fg = fore.color;
  int bg = back.color;
  if (fore.plus || back.plus) fg |= 8;
  if (fore.star || back.star) bg |= 8;
  return static_cast<std::uint8_t>((bg << 4) | fg);
}

}  // namespace platform
