// NTX files written with their leaves filled on several threads: byte for
// byte the file one thread writes, for keys of every kind and of short and
// long sizes, and key counts around the edges of a page, of the tree's
// levels and of the last pages' sharing. The one-thread bytes are pinned by
// their hash, so that a change of the layout shows here before it reaches
// users' files. A key that cannot be written refuses the file for the first
// such key in the order, on any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "index_keys_support.h"
#include "platform/index/ntx.h"

using namespace platform;
using namespace platform::index;

namespace {

using index_test::Fnv;
using index_test::Kind;
using index_test::Prefix;

// `count` keys of one kind for an order; numbers are stored ten wide with
// two decimals.
TagData MakeTag(Kind kind, std::size_t count, bool unique = false, bool descending = false) {
  TagInfo info;
  info.name = "ntx";
  info.keyExpr = "k";
  info.unique = unique;
  info.descending = descending;
  switch (kind) {
    case Kind::Text: info.keyType = 'C', info.keyLen = 10; break;
    case Kind::LongText: info.keyType = 'C', info.keyLen = 240; break;
    case Kind::Number: info.keyType = 'N', info.keyLen = 8, info.textLen = 10, info.textDec = 2; break;
    case Kind::Date: info.keyType = 'D', info.keyLen = 8; break;
    case Kind::Logical: info.keyType = 'L', info.keyLen = 1; break;
  }
  return index_test::MakeTag(info, kind, count);
}

// The threads a test writes with beside one: fewer and more than the
// ranges' usual counts, so that ranges and batches end anywhere.
const std::vector<int> kThreads = {2, 3, 4, 7};

struct Case {
  const char* what;
  Kind kind;
  std::size_t count;  // of the keys made; after a unique order's thinning fewer
  std::uint64_t hash;  // of the file one thread writes
};

void ExpectEveryThreadCount(const std::vector<Case>& cases, const TagData* all = nullptr) {
  for (const Case& c : cases) {
    const TagData tag = all ? Prefix(*all, c.count) : MakeTag(c.kind, c.count);
    const std::string one = ntx::Serialize(tag);
    EXPECT_EQ(Fnv(one), c.hash) << c.what;
    for (int threads : kThreads) EXPECT_TRUE(ntx::Serialize(tag, threads) == one) << c.what << ", " << threads << " threads";
  }
}

TEST(NtxThreads, EveryKeyKindWritesTheOneThreadBytes) {
  ExpectEveryThreadCount({
      {"texts", Kind::Text, 150000, 0xbd307c13ff30d52aULL},
      {"long texts", Kind::LongText, 40000, 0x25bd050a8ffbf83aULL},
      {"numbers", Kind::Number, 150000, 0x49de4a6d15397175ULL},
      {"dates", Kind::Date, 120000, 0xb0969f03e54178d0ULL},
      {"logicals", Kind::Logical, 200000, 0xddee623f9229cf96ULL},
  });
  // The flags of unique and descending orders are the header's only.
  TagData tag = MakeTag(Kind::Text, 150000, true, true);
  const std::string one = ntx::Serialize(tag);
  EXPECT_EQ(Fnv(one), 0x5a97d2bda48283d7ULL);
  for (int threads : kThreads) EXPECT_TRUE(ntx::Serialize(tag, threads) == one) << threads << " threads";
}

// Prefixes of one list of keys whose counts fill a page, a tree of some
// levels exactly, or leave the last leaf just under and at half a page (the
// size at which it shares keys with its left neighbour), and one key fewer
// and more. A page holds m = 50 keys of 10 bytes and 2 of 240; a tree of h
// levels of full pages holds (m + 1)^h - 1 keys.
TEST(NtxThreads, KeyCountsAroundTheEdgesOfPagesAndLevels) {
  const TagData texts = MakeTag(Kind::Text, 132700);
  ASSERT_EQ(ntx::layout::MaxItems(10 + 8), 50);
  ExpectEveryThreadCount({{"none", Kind::Text, 0, 0x3447b320d36fde12ULL},
                          {"one", Kind::Text, 1, 0xd10ed83687432208ULL},
                          {"a page", Kind::Text, 50, 0xa7e8db29738c6319ULL},
                          {"a page and one", Kind::Text, 51, 0x56ecaf9b13a21600ULL},
                          {"a page and two", Kind::Text, 52, 0xfbefc2f452b0b8b7ULL},
                          {"two levels less one", Kind::Text, 2600, 0x31c0a2995b2cb443ULL},
                          {"two levels", Kind::Text, 2601, 0xeed4773af164528cULL},
                          {"last leaf under half", Kind::Text, 400 * 51 + 24, 0x6ec7b1e91b74265fULL},
                          {"last leaf at half", Kind::Text, 400 * 51 + 25, 0xcdf5c2259d890919ULL},
                          {"last leaf over half", Kind::Text, 400 * 51 + 26, 0x5daf4ce967fafb18ULL},
                          {"last leaf empty", Kind::Text, 400 * 51, 0xdb271bafa1e773e7ULL},
                          {"three levels less one", Kind::Text, 132650, 0x1ee527979c5920fULL},
                          {"three levels", Kind::Text, 132651, 0x5b37706ce6aad63cULL},
                          {"three levels and one", Kind::Text, 132652, 0x5b33d065f044d63ULL}},
                         &texts);
  const TagData longTexts = MakeTag(Kind::LongText, 59100);
  ASSERT_EQ(ntx::layout::MaxItems(240 + 8), 2);
  ExpectEveryThreadCount({{"ten levels less one", Kind::LongText, 59048, 0x291566a37a8a87efULL},
                          {"ten levels", Kind::LongText, 59049, 0x7227d403791e54b6ULL},
                          {"ten levels and one", Kind::LongText, 59050, 0xaf074d466e778a5ULL},
                          {"ten levels and two", Kind::LongText, 59051, 0xf49f0b5ce81db78cULL}},
                         &longTexts);
}

// The message a file is refused with.
std::string Refusal(const TagData& tag, int threads) {
  try {
    ntx::Serialize(tag, threads);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "written";
}

TEST(NtxThreads, TheFirstKeyThatCannotBeWrittenIsTheOneReported) {
  // Numbers too wide for their ten characters, or a record number 0, at
  // places in the order: in leaves of different ranges and batches, and the
  // first key to go up a level (key 50, a page holding 50).
  const TagData all = MakeTag(Kind::Number, 100000);
  const std::vector<std::vector<std::size_t>> cases = {
      {5, 50}, {50, 90000}, {70000, 90000}, {99999}, {50}, {3000, 2000}};
  for (const auto& bad : cases) {
    for (bool zeroRecno : {false, true}) {
      TagData tag = all;
      for (std::size_t k = 0; k < bad.size(); ++k) {
        // The later keys hold numbers of their own, so that the message
        // tells which was reported.
        if (zeroRecno && k == 0) tag.keys.recnos[bad[k]] = 0;
        else EncodeNumberKey(1e12 + static_cast<double>(k), tag.keys.keys.data() + bad[k] * 8);
      }
      const std::size_t first = *std::min_element(bad.begin(), bad.end());
      TagData alone = all;
      const auto k = static_cast<std::size_t>(std::find(bad.begin(), bad.end(), first) - bad.begin());
      alone.keys.recnos[first] = tag.keys.recnos[first];
      std::memcpy(alone.keys.keys.data() + first * 8, tag.keys.keys.data() + first * 8, 8);
      const std::string want = Refusal(alone, 1);
      ASSERT_NE(want, "written") << "key " << first << (k == 0 && zeroRecno ? ", record number 0" : "");
      EXPECT_EQ(Refusal(tag, 1), want) << "key " << first;
      for (int threads : kThreads) EXPECT_EQ(Refusal(tag, threads), want) << "key " << first << ", " << threads << " threads";
    }
  }
}

}  // namespace
