#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/text/cp852.h"
#include "platform/text/json_line.h"

using namespace platform::literals;

namespace {

TEST(JsonLine, TextsAreUtf8WithEveryCharacterJsonNeedsEscaped) {
  struct Case {
    std::string cp852;
    std::string json;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {std::string("Zażółć gęślą jaźń"_cp), "\"Zażółć gęślą jaźń\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\r\nnext\ttab", R"("line\r\nnext\ttab")"},
      // The marker of the registers and other control characters.
      {std::string(1, '\x10') + std::string(1, '\x01') + std::string(1, '\x7f'), R"("\u0010\u0001\u007f")"},
      {std::string(1, '\0'), R"("\u0000")"},
      // Box-drawing bytes of the code page are characters, not controls.
      {std::string("┌─┐"_cp), "\"┌─┐\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::JsonString(c.cp852), c.json) << c.json;
    // The line kept in code page 852 is the same line once converted.
    const platform::JsonLine line = platform::JsonLine().Text("t", c.cp852);
    EXPECT_EQ(line.str(), "{\"t\":" + c.json + "}") << c.json;
    EXPECT_EQ(platform::cp852::ToUtf8(line.cp852()), line.str()) << c.json;
  }
}

TEST(JsonLine, MembersInOrderAndNumbersThatReadBackTheSame) {
  const std::string line = platform::JsonLine()
                               .Text("kind", "duplicate")
                               .Number("recno", 17)
                               .Number("netto", 100.05)
                               .Number("minus", -12.5)
                               .Number("zero", -0.0)
                               .Number("big", 123456789012.0)
                               .Number("nan", std::numeric_limits<double>::quiet_NaN())
                               .Bool("in_use", true)
                               .Bool("off", false)
                               .Null("none")
                               .str();
  EXPECT_EQ(line,
            R"({"kind":"duplicate","recno":17,"netto":100.05,"minus":-12.5,"zero":0,"big":123456789012,)"
            R"("nan":null,"in_use":true,"off":false,"none":null})");
  EXPECT_EQ(platform::JsonLine().str(), "{}");
  // A value with no short form is written in full and reads back exactly.
  const double third = 1.0 / 3.0;
  const std::string t = platform::JsonLine().Number("x", third).str();
  EXPECT_EQ(std::strtod(t.substr(5).c_str(), nullptr), third);
}

}  // namespace
