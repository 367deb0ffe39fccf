// Orders we write read back key by key, for every key type, from an empty
// order to one of several levels of pages, and the trees are sound B-trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>

#include "platform/bytes/byte_order.h"
#include "platform/index/ntx.h"
#include "platform/text/cp852.h"
#include "platform/value/value.h"
#include "support/testsupport.h"

namespace ntx = platform::index::ntx;
using platform::index::TagData;
using platform::index::TagInfo;
using namespace platform::literals;

namespace {

// Builds the 8-byte key of a number. MakeTag sorts these strings as bytes, so the encoding has to
// put negatives before positives by its bytes alone. The string is made at full length first,
// because the encoder writes through a bare pointer into its storage.
std::string NumberKey(double d) {
  std::string k(8, '\0');
  platform::index::EncodeNumberKey(d, reinterpret_cast<std::uint8_t*>(k.data()));
  return k;
}
// A date's key is its Julian day number encoded as a number. Year 0 stands for the empty date and
// gives 0.0 without looking at month or day, so it sorts before every real date used here.
std::string DateKey(int y, int m, int d) {
  return NumberKey(y == 0 ? 0.0 : platform::Date::FromYmd(y, m, d).julian);
}
// Counts bytes, not letters, and cuts a longer text as readily as it fills a shorter one with
// blanks.
std::string Padded(std::string_view s, int len) {
  std::string k(s);
  k.resize(static_cast<std::size_t>(len), ' ');
  return k;
}

// The keys in index order: by key bytes (the byte-order collation for
// character keys), equal keys by record number.
TagData MakeTag(TagInfo info, std::vector<std::pair<std::string, std::uint32_t>> entries) {
  // std::string compares its chars as unsigned, so the Polish letters above 127 sort after ASCII,
  // as memcmp would put them. A tie on the key falls through to the second half of the pair, the
  // record number.
  std::stable_sort(entries.begin(), entries.end());
  TagData tag;
  tag.info = info;
  tag.keys.keyLen = info.keyLen;
  for (auto& [key, recno] : entries) {
    // push gets only a pointer, so the length has to be checked while the string still knows it.
    EXPECT_EQ(key.size(), static_cast<std::size_t>(info.keyLen));
    tag.keys.push(reinterpret_cast<const std::uint8_t*>(key.data()), recno);
  }
  return tag;
}

TagInfo Info(char type, int keyLen, int textLen = 0, int textDec = 0) {
  TagInfo i;
  i.name = "ntx";
  i.keyExpr = "k";
  i.keyType = type;
  i.keyLen = keyLen;
  i.textLen = textLen;
  i.textDec = textDec;
  return i;
}

// The sizes are asserted before the loop because it indexes both lists. A fatal check also stops
// at the first wrong key, which keeps an order of 132652 keys from flooding the output.
void ExpectSameKeys(const TagData& got, const TagData& want) {
  EXPECT_EQ(got.info.keyType, want.info.keyType);
  EXPECT_EQ(got.info.keyLen, want.info.keyLen);
  ASSERT_EQ(got.keys.size(), want.keys.size());
  for (std::size_t i = 0; i < want.keys.size(); ++i) {
    ASSERT_EQ(got.keys.recnos[i], want.keys.recnos[i]) << "key " << i;
    ASSERT_EQ(0, std::memcmp(got.keys.key(i), want.keys.key(i), static_cast<std::size_t>(want.info.keyLen)))
        << "key " << i;
  }
}

// Every page reached once from the root, none left over, and every page but
// the root at least half full.
void ExpectSoundTree(const std::string& file) {
  // Page links in the file are byte offsets, so a child's value serves directly as the position to
  // read from.
  auto u16 = [&](std::size_t at) { return unsigned{platform::bytes::Le16(file, at)}; };
  auto u32 = [&](std::size_t at) { return unsigned{platform::bytes::Le32(file, at)}; };
  const unsigned half = u16(20), root = u32(4);
  std::vector<unsigned> todo{root};
  std::size_t seen = 0;
  while (!todo.empty()) {
    unsigned page = todo.back();
    todo.pop_back();
    ++seen;
    unsigned count = u16(page);
    // The root is exempt because a small order may leave it with one key or none.
    if (page != root) {
      EXPECT_GE(count, half) << "page at " << page;
    }
    // A page with count keys has count + 1 children, hence the <=. A slot holds its item's offset
    // within the page, and the item begins with the child's offset, 0 in a leaf.
    for (unsigned s = 0; s <= count; ++s) {
      unsigned child = u32(page + u16(page + 2 + 2 * s));
      if (child != 0) todo.push_back(child);
    }
  }
  // The header takes one page and is not part of the tree: an empty order of 2048 bytes has 2048 /
  // 1024 - 1 = 1 page to visit.
  EXPECT_EQ(seen, file.size() / ntx::kPageSize - 1);
}

// The key type is passed to Parse because without it the keys come back as the stored text, not in
// their in-memory form.
TagData WriteAndRead(const TagData& tag) {
  const std::string file = ntx::Serialize(tag);
  ExpectSoundTree(file);
  return ntx::Parse(file, tag.info.keyType);
}

// Numbers, dates, Polish text and compound keys, with duplicates and
// negatives, in orders of a few keys each.
TEST(NtxRoundTrip, EveryKeyTypeReadsBackAsWritten) {
  struct Case {
    const char* what;
    TagInfo info;
    std::vector<std::pair<std::string, std::uint32_t>> entries;
  };
  // Entries are listed out of order for MakeTag to sort. Among the compound keys 7 comes first,
  // its extra blank being below the "1" of 12, then the key ending in a blank, then the two ending
  // in X by record: 2, 1, 3, 4.
  const std::vector<Case> cases = {
      {"whole numbers with negatives", Info('N', 8, 10, 0),
       {{NumberKey(5), 1}, {NumberKey(-5), 2}, {NumberKey(0), 3}, {NumberKey(-123456789), 4},
        {NumberKey(999999999), 5}, {NumberKey(-1), 6}, {NumberKey(5), 7}, {NumberKey(-10), 8}}},
      {"numbers with decimals", Info('N', 8, 12, 2),
       {{NumberKey(0.5), 1}, {NumberKey(-0.5), 2}, {NumberKey(-1234.25), 3}, {NumberKey(1234.25), 4},
        {NumberKey(-0.01), 5}, {NumberKey(99999999.99), 6}, {NumberKey(-9999999.99), 7}}},
      {"dates with the empty date", Info('D', 8),
       {{DateKey(2024, 2, 29), 1}, {DateKey(0, 0, 0), 2}, {DateKey(1999, 12, 31), 3},
        {DateKey(1, 1, 1), 4}, {DateKey(9999, 12, 31), 5}, {DateKey(0, 0, 0), 6}}},
      {"Polish letters", Info('C', 12),
       {{Padded("Łódź"_cp, 12), 1}, {Padded("żółw"_cp, 12), 2}, {Padded("Ąb"_cp, 12), 3},
        {Padded("ala", 12), 4}, {Padded("ŚĆŹŃĘ"_cp, 12), 5}, {Padded("", 12), 6}, {Padded("Łódź"_cp, 12), 7}}},
      {"compound keys", Info('C', 11),
       {{std::string(platform::Str(12, 10, 0)) + "X", 3}, {platform::Str(12, 10, 0) + " ", 1},
        {platform::Str(7, 10, 0) + "X", 2}, {platform::Str(12, 10, 0) + "X", 4}}},
      {"logical keys", Info('L', 1), {{"T", 1}, {"F", 2}, {"T", 3}, {"F", 4}}},
      {"one key", Info('N', 8, 10, 0), {{NumberKey(42), 1}}},
      {"no keys", Info('C', 5), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TagData tag = MakeTag(c.info, c.entries);
    ExpectSameKeys(WriteAndRead(tag), tag);
  }
}

// Numbers are stored as text that sorts as the numbers do.
TEST(NtxRoundTrip, NumberTextsSortAsTheNumbers) {
  // Eight characters with two decimals are filled exactly at both ends of the list, by -9999.99
  // and 99999.99.
  const TagInfo info = Info('N', 8, 8, 2);
  const double values[] = {-9999.99, -1000, -10.5, -10.25, -1, -0.5, -0.01, 0, 0.01, 0.5, 1, 9.99, 10, 99999.99};
  // Starts empty, which is less than any text, so the first comparison holds.
  std::string previous;
  for (double v : values) {
    std::string key = NumberKey(v), text(8, '\0');
    // Negatives store each digit d as the character 44-d, so a larger magnitude gives smaller
    // characters: -10.5 becomes ",,,+,.'," and sorts before -10.25, ",,,+,.*'", since ' is below
    // *.
    ntx::KeyToText(info, reinterpret_cast<const std::uint8_t*>(key.data()), reinterpret_cast<std::uint8_t*>(text.data()));
    EXPECT_LT(previous, text) << v;
    std::string back(8, '\0');
    ntx::TextToKey('N', reinterpret_cast<const std::uint8_t*>(text.data()), 8, reinterpret_cast<std::uint8_t*>(back.data()));
    EXPECT_EQ(back, key) << v << " stored as " << text;
    previous = text;
  }
}

// Sizes around the points where a level fills up, where the last page would
// be short or empty, and orders of several levels.
TEST(NtxRoundTrip, OrdersOfManyPagesReadBackInOrder) {
  // An item is 8 bytes plus 10 of text, with a 2-byte slot: 1022 / 20 - 1 = 50.
  const TagInfo info = Info('N', 8, 10, 0);  // 50 keys a page
  // Two full levels hold 51 * 51 - 1 = 2600 keys and three hold 132650. At multiples of 51, such
  // as 51, 102 and 2550, the last leaf would be left empty and must take keys from its neighbour.
  const std::size_t sizes[] = {49, 50, 51, 52, 75, 101, 102, 2549, 2550, 2600, 2601, 2602, 2651, 100000, 132651, 132652};
  // A fixed seed, so that a failing size fails again on the next run.
  std::mt19937 random(7);
  for (std::size_t n : sizes) {
    SCOPED_TRACE("keys: " + std::to_string(n));
    std::vector<std::pair<std::string, std::uint32_t>> entries;
    entries.reserve(n);
    std::uniform_int_distribution<int> value(-5000, 5000);  // many duplicates
    // Record numbers start at 1 because the writer refuses 0.
    for (std::size_t i = 0; i < n; ++i) entries.emplace_back(NumberKey(value(random)), static_cast<std::uint32_t>(i + 1));
    const TagData tag = MakeTag(info, std::move(entries));
    ExpectSameKeys(WriteAndRead(tag), tag);
  }
}

TEST(NtxRoundTrip, LongCharacterKeysMakeDeepTrees) {
  // Two keys a page: a tree of many levels from few keys.
  const TagInfo info = Info('C', ntx::kMaxKeySize);
  // Full trees hold 3^h - 1 keys here, so 8, 26 and 80 fill two, three and four levels, and 9, 27
  // and 81 go one past.
  for (std::size_t n : {3u, 8u, 9u, 26u, 27u, 80u, 81u, 1000u}) {
    SCOPED_TRACE("keys: " + std::to_string(n));
    std::vector<std::pair<std::string, std::uint32_t>> entries;
    // Each key is shared by two neighbouring records, numbered downwards so that the sort has to
    // swap them: for n = 3, 100000 has records 3 and 2, and 100001 has record 1. Starting at
    // 100000 keeps every number six digits long.
    for (std::size_t i = 0; i < n; ++i)
      entries.emplace_back(Padded(std::to_string(100000 + i / 2), ntx::kMaxKeySize), static_cast<std::uint32_t>(n - i));
    const TagData tag = MakeTag(info, std::move(entries));
    ExpectSameKeys(WriteAndRead(tag), tag);
  }
}

TEST(NtxRoundTrip, HeaderFlagsAndExpressionsReadBack) {
  TagInfo info = Info('C', 20);
  info.name = "dat";
  info.keyExpr = "mc+dtos(data)+str(lpp,10,0)";
  info.forExpr = "z==\"X\"";
  info.unique = true;
  info.descending = true;
  // MakeTag sorts upwards whatever the descending flag says, so "a" with record 2 comes first.
  const TagData tag = MakeTag(info, {{Padded("b", 20), 1}, {Padded("a", 20), 2}});
  const std::string file = ntx::Serialize(tag);
  const TagInfo back = ntx::ReadHeader(file);
  // The name is stored in capitals, while the expressions keep their case.
  EXPECT_EQ(back.name, "DAT");
  EXPECT_EQ(back.keyExpr, info.keyExpr);
  EXPECT_EQ(back.forExpr, info.forExpr);
  EXPECT_TRUE(back.unique);
  EXPECT_TRUE(back.descending);
  EXPECT_EQ(file[0], 7) << "an order with a FOR condition says so in its signature";
  // Written in the order given, which for a descending order is the caller's.
  ExpectSameKeys(ntx::Parse(file, 'C'), tag);
}

TEST(NtxRoundTrip, WhatTheFormatCannotHoldIsRefused) {
  auto numbers = [](int width, int dec, double v) { return MakeTag(Info('N', 8, width, dec), {{NumberKey(v), 1}}); };
  TagData longExpr = numbers(10, 0, 1);
  longExpr.info.keyExpr = std::string(300, 'x');
  // The list's own key length, 10, now disagrees with the 8 of the tag's info.
  TagData wrongList = numbers(10, 0, 1);
  wrongList.keys.keyLen = 10;
  TagData noRecord = numbers(10, 0, 1);
  noRecord.keys.recnos[0] = 0;
  struct Case {
    const char* what;
    TagData tag;
  };
  // Widths count the sign and the point: -12345 needs six characters, and 1 with two decimals
  // needs four. The 300-byte key length has no entries, so the length alone must be refused.
  const std::vector<Case> cases = {
      {"number wider than its key", numbers(5, 0, 123456)},
      {"negative number wider than its key", numbers(5, 0, -12345)},
      {"decimals wider than the key", numbers(3, 2, 1)},
      {"not a number", numbers(10, 0, std::nan(""))},
      {"date before year 1", MakeTag(Info('D', 8), {{NumberKey(1000), 1}})},
      {"key longer than a key may be", MakeTag(Info('C', 300), {})},
      {"key expression too long", longExpr},
      {"key list of other keys", wrongList},
      {"record number 0", noRecord},
  };
  for (const Case& c : cases) EXPECT_THROW(ntx::Serialize(c.tag), std::invalid_argument) << c.what;
}

}  // namespace
