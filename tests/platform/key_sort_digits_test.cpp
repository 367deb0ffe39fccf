// Keys of decimal digits at many places, as str() of record numbers and dates
// give them: the radix sort's digits then cross the places of the key, for
// wider keys the packed number takes more than 32 bits, and for the widest it
// no longer shares a word with the key's position.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "platform/collation/collation.h"
#include "platform/index/order.h"
#include "support/testsupport.h"

namespace {

using platform::index::KeyList;
using platform::index::TagInfo;

TEST(KeySortDigits, ManyVaryingPlacesSortAsTheKeysCompare) {
  testsupport::ResetPlatform();
  struct Case {
    const char* what;
    int len;
    int digitPlaces;  // trailing places holding any decimal digit
    bool unique;
  };
  const Case cases[] = {
      {"record number text, under 32 bits", 11, 7, false},
      {"date order text, over 32 bits", 20, 14, false},
      {"sixteen digit places, number and position apart", 16, 16, false},
      {"unique, over 32 bits", 12, 10, true},
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    TagInfo info;
    info.keyType = 'C';
    info.keyLen = c.len;
    info.unique = c.unique;
    const std::size_t len = static_cast<std::size_t>(c.len);
    const int n = 20000;
    platform::DefaultInitVector<std::uint8_t> keys;
    platform::DefaultInitVector<std::uint32_t> recnos;
    for (int i = 0; i < n; ++i) {
      std::vector<std::uint8_t> k(len, ' ');
      k[0] = static_cast<std::uint8_t>('A' + rng() % 3);
      // Two values only in the last quarter, so that places of few bits lie
      // beside places of more.
      for (std::size_t b = len - static_cast<std::size_t>(c.digitPlaces); b < len; ++b)
        k[b] = static_cast<std::uint8_t>('0' + (b >= len - len / 4 ? rng() % 2 : rng() % 10));
      // Every fifth key repeats the one before: equal keys stay in record order.
      if (i % 5 == 4) k.assign(keys.end() - static_cast<long>(len), keys.end());
      keys.insert(keys.end(), k.begin(), k.end());
      recnos.push_back(static_cast<std::uint32_t>(i + 1));
    }
    const auto& w = platform::CurrentWeights();
    std::vector<std::size_t> perm(static_cast<std::size_t>(n));
    std::iota(perm.begin(), perm.end(), 0);
    auto cmp = [&](std::size_t a, std::size_t b) {
      return platform::index::CompareKeys('C', w, keys.data() + a * len, keys.data() + b * len, len);
    };
    std::stable_sort(perm.begin(), perm.end(), [&](std::size_t a, std::size_t b) { return cmp(a, b) < 0; });
    if (c.unique) {
      std::vector<std::size_t> kept;
      for (std::size_t p : perm)
        if (kept.empty() || cmp(kept.back(), p) != 0) kept.push_back(p);
      perm = kept;
    }
    KeyList want;
    want.keyLen = c.len;
    for (std::size_t p : perm) want.push(keys.data() + p * len, recnos[p]);

    KeyList got = platform::index::SortKeys(info, keys, recnos);
    EXPECT_EQ(got.recnos, want.recnos) << c.what;
    EXPECT_EQ(got.keys, want.keys) << c.what;
  }
  testsupport::ResetPlatform();
}

}  // namespace
