// Numbers as the expressions write and round them: decimal rounding with
// halves away from zero, taken on the number's 15 significant digits (so
// that 1.005 and 0.15, which a double holds a hair below the half, round up
// as written), and the widths numbers carry when nothing gives one.
#pragma once

#include <string>

namespace platform::expr {

// str(n, width, decimals): right-aligned in width characters; width
// asterisks when it does not fit; a number that rounds to zero has no sign.
std::string StrOf(double n, int width, int decimals);

// n rounded to that many decimals (negative: to tens, hundreds...).
double RoundTo(double n, int decimals);

// The width of the whole part str() gives a number when no width is known:
// 10, or 20 for numbers of 10 digits and more (and below -999999999).
int WholeWidth(double n);
// The whole width str() gives a number of these decimals when no width is known.
int DefaultWidth(double n, int decimals);

}  // namespace platform::expr
