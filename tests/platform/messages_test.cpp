// The catalogue of failure descriptions: every entry has both texts with the
// same placeholders, and the texts are filled in as the box shows them.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/error/messages.h"
#include "platform/text/cp852.h"

namespace {

using platform::Msg;

// How often each placeholder %1 to %9 stands in a text.
std::map<char, int> Placeholders(std::string_view text) {
  std::map<char, int> seen;
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') ++seen[text[i + 1]];
  return seen;
}

TEST(MessageCatalogue, EveryEntryHasBothTextsWithTheSamePlaceholders) {
  const auto entries = platform::MessageCatalogue();
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(Msg::kCount));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    SCOPED_TRACE(std::string(e.english));
    EXPECT_EQ(static_cast<std::size_t>(e.id), i);
    EXPECT_FALSE(e.english.empty());
    EXPECT_FALSE(e.polish.empty());
    EXPECT_NE(e.polish, e.english) << "not translated";
    const auto english = Placeholders(e.english), polish = Placeholders(e.polish);
    EXPECT_EQ(polish, english);
    // Numbered from 1 without a gap, so that every value given is shown.
    char next = '1';
    for (const auto& [n, count] : english) EXPECT_EQ(n, next++);
    // The box and the log break lines at ";": a description has none of its own.
    EXPECT_EQ(e.polish.find(';'), std::string_view::npos);
    // Code page 852 that reads back as the same text.
    EXPECT_EQ(platform::cp852::FromUtf8(platform::cp852::ToUtf8(e.polish)), e.polish);
    for (char c : e.english) EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << "English is plain ASCII";
  }
}

TEST(MessageCatalogue, ValuesFillTheirPlaceholdersOnce) {
  struct Case {
    std::string_view text;
    std::initializer_list<std::string_view> values;
    std::string filled;
  };
  const Case cases[] = {
      {"record %1: %2", {"5", "field A"}, "record 5: field A"},
      {"%2 before %1", {"a", "b"}, "b before a"},
      // A value that holds a placeholder of its own (a file named so) stays as it is.
      {"file %1, tag %2", {"%2.dbf", "X"}, "file %2.dbf, tag X"},
      {"no value for %3", {"a"}, "no value for %3"},
      {"100% of %1", {"it"}, "100% of it"},
      {"ends in %", {}, "ends in %"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::FillPlaceholders(c.text, c.values), c.filled) << c.text;
}

TEST(MessageCatalogue, DescribeGivesThePolishTextInCodePage852) {
  EXPECT_EQ(platform::cp852::ToUtf8(platform::Describe(Msg::InRecord, {"7", "x"})), "rekord 7: x");
  EXPECT_EQ(platform::cp852::ToUtf8(platform::Describe(Msg::TableInUse)), "Tabela jest używana przez inny program");
  EXPECT_EQ(platform::DescribeEnglish(Msg::TableInUse), "the table is in use by another process");
}

}  // namespace
