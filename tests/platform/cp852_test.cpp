/*
 * Checks the conversion between UTF-8 and code page 852, in literals at compile time and in
 * strings at run time.
 */
#include "platform/text/cp852.h"

#include <gtest/gtest.h>

using namespace platform::literals;

TEST(Cp852, LiteralsBecomeCodePageBytesAtCompileTime) {
  // The string is split before "d" because a hex escape would take that letter as another digit.
  static_assert("Błąd"_cp == std::string_view("B\x88\xA5" "d"));
  static_assert("ĄąŁłŻż"_cp == std::string_view("\xA4\xA5\x9D\x88\xBD\xBE"));
  static_assert("┌─┐│┘─└│"_cp == std::string_view("\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3"));
  static_assert("╔═╗║╝═╚║"_cp == std::string_view("\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA"));
  static_assert("█▀███▄██"_cp == std::string_view("\xDB\xDF\xDB\xDB\xDB\xDC\xDB\xDB"));
  static_assert(""_cp.empty());
}

TEST(Cp852, RoundTripsEveryByteThroughUtf8) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(platform::cp852::FromUtf8(platform::cp852::ToUtf8(all)), all);
  EXPECT_EQ(platform::cp852::ToUtf8("\x9D\xA2" "d\xAB"), "Łódź");
  // The euro sign has no byte in this code page and becomes a single question mark.
  EXPECT_EQ(platform::cp852::FromUtf8("€ x"), "? x");
}
