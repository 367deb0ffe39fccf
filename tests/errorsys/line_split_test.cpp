/*
 * Checks LineSplit, which breaks a message into lines of a given width joined by semicolons. A
 * table pins exact results for the edge cases. A longer message is then checked by properties: the
 * length of its lines and the words read back from them.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "errorsys/errorsys.h"
#include "platform/text/cp852.h"

namespace {

using errorhandling::LineSplit;
using namespace platform::literals;

struct SplitCase {
  const char* name;
  std::string message;
  int width;
  std::string expected;
};

class LineSplitTable : public testing::TestWithParam<SplitCase> {};

TEST_P(LineSplitTable, Result) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(LineSplit(c.message, c.width), c.expected);
}

// At width 7, "ala ma" takes 6 characters and "kota" would bring it to 11, so that word starts the
// next line. Line breaks become semicolons too: "ab" with two of them gives "ab;;", which loses
// one at the end and stays "ab;".
INSTANTIATE_TEST_SUITE_P(
    Cases, LineSplitTable,
    testing::Values(
        SplitCase{"short_without_trailing_blanks", std::string("Krótki komunikat   "_cp), 50,
                  std::string("Krótki komunikat"_cp)},
        SplitCase{"empty", "", 50, ""},
        SplitCase{"wrapped_at_words", "ala ma kota i psa", 7, "ala ma;kota i;psa"},
        SplitCase{"empty_line_kept", "ab\r\n\r\ncd", 50, "ab;;cd"},
        SplitCase{"semicolon_is_ordinary", "a;b c", 3, "a;b;c"},
        SplitCase{"only_one_last_separator_removed", "ab\r\n\r\n", 50, "ab;"},
        SplitCase{"leading_blanks_kept", std::string("  wcięcie"_cp), 50, std::string("  wcięcie"_cp)},
        SplitCase{"long_word_cut", "abcdefghij", 4, "abcd;efgh;ij"}),
    [](const testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.name); });

// getline gives no empty piece after a final separator, so the caller checks the last character
// itself.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string piece;
  std::istringstream in(s);
  while (std::getline(in, piece, sep)) out.push_back(piece);
  return out;
}

TEST(LineSplit, HundredTwentyCharactersAtFifty) {
  std::string message;
  const char* words[] = {"baza", "nie", "ma", "pliku", "indeksu", "dla", "tabeli", "rejestru"};
  for (int i = 0; message.size() < 120; ++i) message += std::string(words[i % 8]) + " ";
  message.resize(120);
  // LineSplit drops trailing blanks, so a blank here would leave fewer than 120 characters to
  // split.
  if (message.back() == ' ') message.back() = 'x';

  std::string result = LineSplit(message, 50);
  ASSERT_FALSE(result.empty());
  EXPECT_NE(result.back(), ';');
  auto lines = Split(result, ';');
  // Two lines of 50 hold at most 100 of the 120 characters.
  EXPECT_GE(lines.size(), 3u);
  std::string rejoined;
  for (const auto& line : lines) {
    EXPECT_LE(line.size(), 50u) << line;
    EXPECT_NE(line.back(), ' ');
    if (!rejoined.empty()) rejoined += ' ';
    rejoined += line;
  }
  // No word is split across two lines: the words come back as they were.
  EXPECT_EQ(Split(rejoined, ' '), Split(message, ' '));
}

}  // namespace
