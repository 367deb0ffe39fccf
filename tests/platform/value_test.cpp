/*
 * Checks how values turn into text and back: numbers through Str and Val, dates through their
 * eight-digit and display forms, and the type, emptiness and equality of Value. Most tests compare
 * with fixed answers, while the digits of Str are compared with what snprintf writes for thousands
 * of generated numbers. The display form of a date depends on a global setting, so the date test
 * resets the platform before and after changing it.
 */
#include "platform/value/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/settings/settings.h"
#include "support/testsupport.h"

using platform::Value;

// A number too wide for its field becomes asterisks over the whole width, as 1000 in width 3 gives
// "***". A negative number that rounds to zero loses its sign, and width 0 gives an empty text.
TEST(ValueStr, RightAlignsAndMarksWhatDoesNotFit) {
  struct Case {
    double n;
    int width, dec;
    const char* expect;
  };
  const Case cases[] = {
      {12, 10, 0, "        12"}, {-5, 4, 0, "  -5"},  {3.14159, 6, 2, "  3.14"}, {1000, 3, 0, "***"},
      {-0.001, 5, 2, " 0.00"},      {7, 1, 0, "7"},       {42, 1, 0, "*"},          {0, 0, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::Str(c.n, c.width, c.dec), c.expect) << c.n << "," << c.width;
  EXPECT_EQ(platform::Str(1, 200, 0).size(), 200u);
}

// The digits are those of printf's fixed notation, ties and the exact
// binary value included (0.125 is a tie, 0.1 is not), over values of every
// size and all the decimals a field can have.
TEST(ValueStr, WritesTheDigitsOfPrintfsFixedNotation) {
  std::vector<double> values = {0.125, 0.375, 2.5, 3.5, -2.5, 0.1, 1.005, 1e15 + 0.5, 123456789.125,
                                -0.0049, 5e-324, 1.7976931348623157e308, 9007199254740993.0};
  // The fixed seed gives the same numbers on every run, so a failure can be repeated.
  std::mt19937_64 random(852);
  for (int i = 0; i < 5000; ++i) {
    const int scale = static_cast<int>(random() % 40) - 20;
    // Scales run from -20 to 19. Whole numbers times a power of two produce exact ties: an odd
    // number at scale -1 ends in .5, a tie at no decimals.
    values.push_back(std::ldexp(static_cast<double>(random() % 2000000) - 1000000.0, scale));
    // Random bits copied into a double reach every magnitude; infinities and NaN are left out
    // because they have no fixed notation.
    std::uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) values.push_back(any);
  }
  // The decimals tried are 0, 1, 2, 3, 4, 17 and 30.
  for (const double n : values)
    for (int dec = 0; dec <= 30; dec += (dec < 4 ? 1 : 13)) {
      // The largest double has 309 digits before the point, so with a sign, the point and 30
      // decimals it takes 341 characters, which also fits the width of 390 passed to Str.
      char expect[400];
      std::snprintf(expect, sizeof expect, "%.*f", dec, n);
      std::string digits = expect;
      // printf keeps the minus of a number that rounds to zero and Str does not: -0.0049 at two
      // decimals is "-0.00" here and has to become "0.00".
      if (digits[0] == '-' && digits.find_first_not_of("-0.") == std::string::npos) digits.erase(0, 1);
      ASSERT_EQ(platform::AllTrim(platform::Str(n, 390, dec)), digits) << n << "," << dec;
    }
}

// The empty date and a text of eight spaces stand for each other in both directions.
TEST(ValueDate, ConvertsDaysAndTextBothWays) {
  auto d = platform::Date::FromYmd(2024, 2, 29);
  EXPECT_EQ(d.Dtos(), "20240229");
  EXPECT_EQ(platform::Date::FromDtos("20240229"), d);
  EXPECT_TRUE(platform::Date::FromDtos("        ").Empty());
  EXPECT_EQ(platform::Date{}.Dtos(), "        ");
  int y, m, dd;
  platform::Date{2147483000}.ToYmd(y, m, dd);  // far-off day numbers do not overflow
  EXPECT_GT(y, 5000000);
  testsupport::ResetPlatform();
  platform::Set(platform::kSetDateFormat, "yyyy.mm.dd");
  EXPECT_EQ(platform::DToC(d), "2024.02.29");
  platform::Set(platform::kSetDateFormat, "yy.mm.dd");
  EXPECT_EQ(platform::DToC(d), "24.02.29");
  testsupport::ResetPlatform();
}

// A text counts as empty when it holds nothing but spaces. Val reads the number at the start,
// skipping leading spaces and ignoring what follows, and gives 0 when there is none.
TEST(ValueText, TypesEmptinessAndConversions) {
  EXPECT_EQ(Value().ValType(), 'U');
  EXPECT_EQ(Value("x").ValType(), 'C');
  EXPECT_EQ(Value(1).ValType(), 'N');
  EXPECT_EQ(Value(platform::List{}).ValType(), 'A');
  EXPECT_TRUE(Value("   ").Empty());
  EXPECT_FALSE(Value(" a ").Empty());
  EXPECT_EQ(platform::Var2Char(Value(2.5)), "2.5");
  EXPECT_EQ(platform::Var2Char(Value(true)), ".T.");
  EXPECT_EQ(platform::Var2Char(Value()), "NIL");
  EXPECT_EQ(platform::Val("  -12.5abc"), -12.5);
  EXPECT_EQ(platform::Val("abc"), 0);
  EXPECT_EQ(platform::Upper("\xA5\x88z"), "\xA4\x9DZ");  // ą ł z
  EXPECT_EQ(platform::PadL("7", 3), "  7");
  // PadL leaves a text that is already too long uncut, where Str would give asterisks.
  EXPECT_EQ(platform::PadL("1000", 3), "1000");
}

TEST(ValueEquality, SameKindAndSameContentOnly) {
  // Texts are equal byte for byte over their whole length (short and long,
  // a zero byte and code page 852 letters included); a text is never equal
  // to a value of another kind.
  const std::string marker(1, '\x10');
  const std::string longText(40, 'a');
  struct Case {
    Value a, b;
    bool equal;
  };
  // Texts with a zero byte are built with an explicit length, since a plain literal would end at
  // that byte. The unequal long pair has the same length of 40 and differs only in its last byte.
  const Case cases[] = {
      {Value(marker), Value(marker), true},
      {Value(marker), Value(""), false},
      {Value(""), Value(""), true},
      {Value("ab"), Value("abc"), false},
      {Value("abc"), Value("abd"), false},
      {Value(std::string("a\0b", 3)), Value(std::string("a\0c", 3)), false},
      {Value(std::string("a\0b", 3)), Value("a"), false},
      {Value("\xA5\x88"), Value("\xA5\x88"), true},
      {Value(longText), Value(longText), true},
      {Value(longText), Value(longText.substr(1) + "b"), false},
      {Value("1"), Value(1), false},
      {Value(""), Value(), false},
      {Value(), Value(), true},
      {Value(2.5), Value(2.5), true},
      {Value(true), Value(1), false},
      {Value(platform::Date{5}), Value(platform::Date{5}), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.ValType() << "'" << platform::Var2Char(c.a) << "' "
                                   << c.b.ValType() << "'" << platform::Var2Char(c.b) << "'";
    // Equality must not depend on which side a value stands.
    EXPECT_EQ(c.b == c.a, c.equal);
  }
  // A text made in place from bytes is the same text.
  EXPECT_TRUE(Value("xyz\0", 4) == Value(std::string("xyz\0", 4)));
  // The length given decides how much is taken, even when the literal is longer.
  EXPECT_EQ(Value("xyz", 2).text(), "xy");
}
