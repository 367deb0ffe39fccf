/*
 * Checks how st_tok cuts a text at "|": a field ends at its separator and loses its outer blanks,
 * and whatever follows the last separator is dropped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appsys/appsys.h"

namespace {

std::vector<std::string> Texts(const platform::List& list) {
  std::vector<std::string> out;
  for (const auto& v : list) {
    EXPECT_TRUE(v.IsText());
    out.push_back(v.text());
  }
  return out;
}

// Without a separator there is no field, so "abc" gives an empty list, while "|" gives one empty
// field.
TEST(StTok, EveryFieldIsEndedByTheSeparatorAndTrimmed) {
  struct Case {
    std::string text;
    std::vector<std::string> fields;
  } cases[] = {
      {"", {}},
      {"abc", {}},
      {"abc|", {"abc"}},
      {"|", {""}},
      {"a||b|", {"a", "", "b"}},
      {" 240 | 287 |10|", {"240", "287", "10"}},
      {"240|287|10|18|N|Terminal|\r\n", {"240", "287", "10", "18", "N", "Terminal"}},
      {"x|y", {"x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Texts(st_tok(c.text)), c.fields) << "«" << c.text << "»";
}

TEST(StTok, TheCallersTextIsNotChanged) {
  std::string text = " a | b |";
  st_tok(text);
  EXPECT_EQ(text, " a | b |");
}

}  // namespace
