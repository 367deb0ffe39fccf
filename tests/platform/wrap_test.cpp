/*
 * Checks how text is split into lines of a given width, by counting the lines and then fetching
 * them one by one. A table of cases gives the exact lines for blanks, breaks, tabs and long words.
 * Separate tests cover line numbers out of range, the tab width and a longer generated text.
 */
#include <gtest/gtest.h>

#include "platform/text/wrap.h"

namespace {

using platform::MemoLine;
using platform::MLCount;
using platform::Value;

struct WrapCase {
  const char* name;
  std::string text;
  int width;
  bool wordWrap;
  std::vector<std::string> lines;
};

class WrapTable : public testing::TestWithParam<WrapCase> {};

// Line numbers start at 1, and each line comes back padded with blanks to the full width. An
// expected line must not be longer than the width, or the unsigned subtraction for the padding
// would wrap round.
TEST_P(WrapTable, MLCountAndMemoLineAgree) {
  const WrapCase& c = GetParam();
  ASSERT_EQ(MLCount(c.text, c.width, Value(), c.wordWrap), static_cast<int>(c.lines.size()));
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    std::string padded = c.lines[i] + std::string(c.width - c.lines[i].size(), ' ');
    EXPECT_EQ(MemoLine(c.text, c.width, static_cast<int>(i + 1), Value(), c.wordWrap), padded) << "line " << i + 1;
  }
}

// With the default tab width the "b" of "a\tb" lands in column 4, counted from 0, after three
// blanks. The case name becomes part of the test name, so it keeps to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapTable,
    testing::Values(
        WrapCase{"fits", "abc", 10, true, {"abc"}},
        WrapCase{"empty", "", 10, true, {}},
        WrapCase{"words", "ala ma kota", 6, true, {"ala ma", "kota"}},
        WrapCase{"word_moves_down", "ala ma kota", 5, true, {"ala", "ma", "kota"}},
        WrapCase{"long_word_cut", "abcdefghij", 4, true, {"abcd", "efgh", "ij"}},
        WrapCase{"word_after_long_word", "ab cdefgh", 4, true, {"ab", "cdef", "gh"}},
        WrapCase{"break_on_blank", "abcd efgh", 4, true, {"abcd", "efgh"}},
        WrapCase{"blanks_before_hard_break", "abcd    \r\nxy", 4, true, {"abcd", "xy"}},
        WrapCase{"crlf", "ab\r\ncd", 10, true, {"ab", "cd"}},
        WrapCase{"lone_lf", "ab\ncd", 10, true, {"ab", "cd"}},
        WrapCase{"empty_line", "ab\r\n\r\ncd", 10, true, {"ab", "", "cd"}},
        WrapCase{"trailing_break", "ab\r\n", 10, true, {"ab"}},
        WrapCase{"leading_blanks_kept", "  ab", 10, true, {"  ab"}},
        WrapCase{"tab_to_stop", "a\tb", 10, true, {"a   b"}},
        WrapCase{"no_word_wrap", "ala ma kota", 5, false, {"ala m", "a kot", "a"}}),
    [](const testing::TestParamInfo<WrapCase>& i) { return std::string(i.param.name); });

TEST(Wrap, LineBeyondTheLastIsBlank) {
  EXPECT_EQ(MemoLine("ala", 5, 2), "     ");
  EXPECT_EQ(MemoLine("ala", 5, 0), "     ");
}

// With stops every 8 columns, "a" and seven blanks bring "b" to column 8; one more blank fills the
// width of 10.
TEST(Wrap, TabWidthArgument) {
  EXPECT_EQ(MemoLine("a\tb", 10, 1, Value(8)), "a       b ");
}

TEST(Wrap, NoLineLongerThanTheWidth) {
  std::string text;
  // Words of 1 to 7 letters, so at widths 1 and 3 some cannot fit on a line and must be cut.
  for (int i = 0; i < 60; ++i) text += std::string(1 + i % 7, static_cast<char>('a' + i % 26)) + " ";
  for (int width : {1, 3, 7, 10, 50}) {
    int n = MLCount(text, width);
    std::string joined;
    for (int i = 1; i <= n; ++i) {
      std::string line = MemoLine(text, width, i);
      ASSERT_EQ(line.size(), static_cast<std::size_t>(width));
      joined += line;
    }
    // Nothing but blanks is lost.
    std::string a, b;
    for (char c : text) if (c != ' ') a += c;
    for (char c : joined) if (c != ' ') b += c;
    EXPECT_EQ(a, b) << "width " << width;
  }
}

}  // namespace
