// Delimited lines for the spreadsheets of a Polish Windows: quoting where a
// field needs it, and reading such lines back.
#include <gtest/gtest.h>

#include "platform/text/csv.h"

namespace {

using platform::csv::Line;
using platform::csv::Parse;
using Fields = std::vector<std::string>;

TEST(Csv, QuotesOnlyTheFieldsThatNeedItAndReadsThemBack) {
  struct Case {
    Fields fields;
    std::string line;
  };
  const Case cases[] = {
      {{"1", "100,05", "Łąka"}, "1;100,05;Łąka\r\n"},
      {{"", "", ""}, ";;\r\n"},
      {{"a;b"}, "\"a;b\"\r\n"},
      {{"Firma \"Bąk\"", "x"}, "\"Firma \"\"Bąk\"\"\";x\r\n"},
      {{"two\r\nlines", "y"}, "\"two\r\nlines\";y\r\n"},
      {{"\""}, "\"\"\"\"\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Line(c.fields), c.line);
    EXPECT_EQ(Parse(c.line), std::vector<Fields>{c.fields});
  }
}

TEST(Csv, ReadsLinesEndedEitherWayAndALastOneWithoutItsEnd) {
  EXPECT_EQ(Parse("a;b\r\n\r\nc\nd;\"e\r\nf\""),
            (std::vector<Fields>{{"a", "b"}, {"c"}, {"d", "e\r\nf"}}));
  EXPECT_TRUE(Parse("").empty());
}

}  // namespace
