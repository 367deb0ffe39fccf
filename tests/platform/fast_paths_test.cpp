// The short cuts of the hot paths give exactly what the general way gives:
// Val of a stored number against the C library's conversion, the fast
// evaluation of text keys against the evaluator, and field and alias names
// found whatever their case.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "expr_test_record.h"
#include "platform/expr/expression.h"
#include "platform/text/cp852.h"
#include "platform/value/value.h"
#include "support/testsupport.h"

namespace {

using platform::Value;
using namespace platform::literals;

// What Val must give: strtod of the number at the start after the blanks.
double Reference(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  std::size_t start = i;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  bool digits = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
  }
  return digits ? std::strtod(s.substr(start, i - start).c_str(), nullptr) : 0;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FastPaths, ValGivesTheLibrarysConversionBitForBit) {
  const char* const texts[] = {"0",       "-0",          "+0",          "  -0.00",       "1923",
                               "   1923", "0000001923",  "-15.50",      "0.1",           "0.3",
                               "1.005",   "123456789.99", "999999999999999", "9999999999999999",
                               "0.000000000000001", "1.0000000000000001", "12345678901234567890",
                               "  12 34", ".5",      "-.5",         "5.",          "abc",           "-",
                               "1e5",     "\t7",      "00000000000000000001.5"};
  for (const char* t : texts) EXPECT_TRUE(SameBits(platform::Val(t), Reference(t))) << t;

  // Numbers as fields store them: up to 20 characters, any decimals.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    std::string s;
    if (rng() % 4 == 0) s += ' ';
    if (rng() % 3 == 0) s += '-';
    const int whole = static_cast<int>(rng() % 17), decimals = static_cast<int>(rng() % 8);
    for (int d = 0; d < whole; ++d) s += static_cast<char>('0' + rng() % 10);
    if (decimals > 0) {
      s += '.';
      for (int d = 0; d < decimals; ++d) s += static_cast<char>('0' + rng() % 10);
    }
    ASSERT_TRUE(SameBits(platform::Val(s), Reference(s))) << "'" << s << "'";
  }
}

TEST(FastPaths, TextKeysEvaluateAsTheEvaluatorDoes) {
  testsupport::ResetPlatform();
  exprtest::TestRecord rec;
  rec.Field("LPP", 'N', 10).Field("KOR_FISK", 'C', 1).Field("DATA", 'D', 8).Field("MC", 'C', 2);
  rec.Field("NAZWA", 'C', 12).Field("KWOTA", 'N', 12, 2);
  const char* const keys[] = {"str(lpp,10,0)+kor_fisk", "mc+dtos(data)+str(lpp,10,0)", "upper(nazwa)",
                              "substr(nazwa, 3, 4)+str(kwota, 9, 1)", "lpp", "data", "nazwa"};
  const char* const numbers[] = {"1923", "  -0", "**********", "", "0000000012", "-999999999", "12345678901"};
  const char* const dates[] = {"20230104", "", "20230231", "abc"};
  for (const char* key : keys) {
    auto e = platform::expr::Expression::Compile(key, rec.fields);
    ASSERT_NE(e, nullptr) << key;
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
      rec.Raw("LPP", numbers[i]).Raw("KWOTA", numbers[(i + 3) % std::size(numbers)]);
      rec.Raw("DATA", dates[i % std::size(dates)]).Raw("MC", i % 2 ? "07" : "");
      rec.Raw("NAZWA", i % 3 ? std::string("łódź Kraków"_cp) : std::string());
      rec.Raw("KOR_FISK", i % 2 ? "K" : "");
      Value slow = e->Eval(rec.data(), 1), fast = e->EvalFast(rec.data(), 1);
      EXPECT_EQ(fast.ValType(), slow.ValType()) << key;
      EXPECT_TRUE(fast == slow) << key << " over LPP '" << numbers[i] << "': '" << platform::Var2Char(fast)
                                << "' against '" << platform::Var2Char(slow) << "'";
      if (slow.IsText()) {
        EXPECT_EQ(fast.text(), slow.text()) << key;
      }
    }
  }
  testsupport::ResetPlatform();
}

TEST(FastPaths, NamesMatchWhateverTheirCase) {
  EXPECT_TRUE(platform::SameUpper("lpp_ks", "LPP_KS"));
  EXPECT_TRUE(platform::SameUpper("łódź"_cp, "ŁÓDŹ"_cp));
  EXPECT_FALSE(platform::SameUpper("lpp", "lpp_ks"));
  EXPECT_FALSE(platform::SameUpper("lpk", "LPP"));
  EXPECT_TRUE(platform::SameUpper("", ""));
  EXPECT_EQ(platform::UpperChar('z'), 'Z');
  EXPECT_EQ(platform::UpperChar('1'), '1');
}

}  // namespace
