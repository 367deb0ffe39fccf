// Sorting an order's keys: the result is the navigation order of order.h for
// every key size (keys that fit the sort's items and keys longer than them),
// for unique and descending orders, for record numbers given out of order,
// and under a collation in which different codes weigh the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/collation/collation.h"
#include "platform/index/order.h"
#include "support/testsupport.h"

namespace {

using platform::index::KeyList;
using platform::index::TagInfo;
using platform::DefaultInitVector;

// The navigation order as order.h states it, by a plain stable sort.
KeyList Reference(const TagInfo& info, const DefaultInitVector<std::uint8_t>& keys,
                  const DefaultInitVector<std::uint32_t>& recnos) {
  const std::size_t len = static_cast<std::size_t>(info.keyLen);
  const auto& w = platform::CurrentWeights();
  std::vector<std::size_t> perm(recnos.size());
  std::iota(perm.begin(), perm.end(), 0);
  auto cmp = [&](std::size_t a, std::size_t b) {
    return platform::index::CompareKeys(info.keyType, w, keys.data() + a * len, keys.data() + b * len, len);
  };
  std::sort(perm.begin(), perm.end(), [&](std::size_t a, std::size_t b) {
    int c = cmp(a, b);
    return c != 0 ? c < 0 : recnos[a] < recnos[b];
  });
  if (info.unique) {
    // The first record (lowest number) of each key.
    std::vector<std::size_t> kept;
    for (std::size_t p : perm)
      if (kept.empty() || cmp(kept.back(), p) != 0) kept.push_back(p);
    perm = kept;
  }
  if (info.descending) std::reverse(perm.begin(), perm.end());
  KeyList out;
  out.keyLen = info.keyLen;
  for (std::size_t p : perm) out.push(keys.data() + p * len, recnos[p]);
  return out;
}

class KeySort : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::ResetPlatform(); }
  void TearDown() override { testsupport::ResetPlatform(); }
};

TEST_F(KeySort, GivesTheNavigationOrder) {
  struct Case {
    const char* what;
    char type;
    int len;
    bool unique, descending, shuffledRecnos;
    bool anyBytes = false;  // every byte of the key takes any value
  };
  const std::vector<Case> cases = {
      {"numbers", 'N', 8, false, false, false},
      {"logical", 'L', 1, false, false, false},
      {"short text", 'C', 3, false, false, false},
      {"text filling the item", 'C', 12, false, false, false},
      {"text of the register's date order", 'C', 20, false, false, false},
      {"text longer than the item", 'C', 40, false, false, false},
      {"unique short text", 'C', 5, true, false, false},
      {"unique long text", 'C', 33, true, false, false},
      {"descending numbers", 'N', 8, false, true, false},
      {"descending long text", 'C', 31, false, true, false},
      {"unique descending", 'C', 9, true, true, false},
      {"record numbers out of order", 'C', 6, false, false, true},
      {"long keys, record numbers out of order", 'C', 30, false, false, true},
      {"any bytes, filling the item", 'C', 12, false, false, false, true},
      {"any bytes, the register's date order", 'C', 20, true, false, false, true},
      {"any bytes, numbers", 'N', 8, false, true, false, true},
  };
  // 'a' and 'A' weigh the same, 'b' before 'a': equal weights must fall to
  // record order, and the byte order must not be what decides.
  std::vector<int> order(256);
  for (int i = 0; i < 256; ++i) order[i] = i;
  order['a'] = 'A';
  order['b'] = 'A' - 1;
  order['A' - 1] = 'b';
  const platform::List weights(order.begin(), order.end());
  ASSERT_TRUE(platform::SetCollationTable(7, weights));

  std::mt19937 rng(42);
  // In byte order too: there every code has its own weight.
  for (int collation : {7, 0}) {
    for (const Case& c : cases) {
      platform::SetCollation(collation);
      TagInfo info;
      info.keyType = c.type;
      info.keyLen = c.len;
      info.unique = c.unique;
      info.descending = c.descending;
      const int n = 3000;
      DefaultInitVector<std::uint8_t> keys;
      DefaultInitVector<std::uint32_t> recnos;
      for (int i = 0; i < n; ++i) {
        // Few distinct values, so that many keys are equal or differ only late.
        std::vector<std::uint8_t> k(static_cast<std::size_t>(c.len), ' ');
        if (c.anyBytes) {
          // Few distinct keys, so that equal ones still meet.
          std::mt19937 pick(static_cast<unsigned>(rng() % 200));
          for (auto& b : k) b = static_cast<std::uint8_t>(pick());
        } else if (c.type == 'N') {
          platform::index::EncodeNumberKey(static_cast<double>(static_cast<int>(rng() % 50) - 25) / 4, k.data());
        } else if (c.type == 'L') {
          k[0] = rng() % 2 ? 'T' : 'F';
        } else {
          const char alphabet[] = "aAbB@ ";
          k[0] = static_cast<std::uint8_t>(alphabet[rng() % 6]);
          k.back() = static_cast<std::uint8_t>(alphabet[rng() % 6]);
          if (c.len > 28) k[28] = static_cast<std::uint8_t>(alphabet[rng() % 6]);
        }
        keys.insert(keys.end(), k.begin(), k.end());
        recnos.push_back(static_cast<std::uint32_t>(i + 1));
      }
      if (c.shuffledRecnos) {
        // Shuffle whole entries: keys stay with their record numbers.
        std::vector<std::size_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), rng);
        DefaultInitVector<std::uint8_t> k2;
        DefaultInitVector<std::uint32_t> r2;
        for (std::size_t p : order) {
          k2.insert(k2.end(), keys.begin() + static_cast<long>(p) * c.len, keys.begin() + static_cast<long>(p + 1) * c.len);
          r2.push_back(recnos[p]);
        }
        keys = k2;
        recnos = r2;
      }
      KeyList want = Reference(info, keys, recnos);
      KeyList got = platform::index::SortKeys(info, keys, recnos);
      EXPECT_EQ(got.keyLen, c.len) << c.what;
      EXPECT_EQ(got.recnos, want.recnos) << c.what << " (collation " << collation << ")";
      EXPECT_EQ(got.keys, want.keys) << c.what << " (collation " << collation << ")";
    }
  }
}

TEST_F(KeySort, EmptyAndSingleKey) {
  TagInfo info;
  info.keyType = 'C';
  info.keyLen = 4;
  EXPECT_EQ(platform::index::SortKeys(info, {}, {}).size(), 0u);
  KeyList one = platform::index::SortKeys(info, {'a', 'b', 'c', 'd'}, {7});
  EXPECT_EQ(one.recnos, std::vector<std::uint32_t>{7});
  EXPECT_EQ(one.keys, (std::vector<std::uint8_t>{'a', 'b', 'c', 'd'}));
}

}  // namespace
