// The radix sort of platform/sort: every case against a plain stable sort of
// the same items, for the digit widths its callers use (bytes of index keys,
// packed key codes in digits of up to 11 bits, record numbers above a slot).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/sort/radix_sort.h"
#include "platform/thread/workers.h"

namespace {

using platform::sort::DigitCounts;
using platform::sort::PlanDigits;
using platform::sort::RadixSort;
using platform::sort::RadixSortInRanges;

// A key and the item's place in the input, which tells whether equal keys
// kept their order.
struct Item {
  std::uint64_t key;
  std::uint32_t place;
};

std::vector<Item> Items(const std::vector<std::uint64_t>& keys) {
  std::vector<Item> items;
  for (std::size_t i = 0; i < keys.size(); ++i) items.push_back({keys[i], static_cast<std::uint32_t>(i)});
  return items;
}

std::vector<std::uint32_t> Places(const std::vector<Item>& items) {
  std::vector<std::uint32_t> places;
  for (const Item& item : items) places.push_back(item.place);
  return places;
}

std::vector<std::uint32_t> StableSorted(std::vector<Item> items) {
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
  return Places(items);
}

// Sorts on digitBits-wide digits of the key's low keyBits bits, the counts
// taken by the sort itself or, as the key sort does, while the items are
// made.
std::vector<std::uint32_t> RadixSorted(std::vector<Item> items, std::size_t keyBits, std::size_t maxDigitBits,
                                       bool countedByCaller) {
  const auto plan = PlanDigits(keyBits, maxDigitBits);
  const std::size_t digitBits = plan.digitBits;
  const std::uint64_t mask = plan.Mask();
  auto digitOf = [digitBits, mask](const Item& item, std::size_t d) {
    return static_cast<std::size_t>((item.key >> (d * digitBits)) & mask);
  };
  if (countedByCaller) {
    DigitCounts counts(plan.digits, plan.Buckets());
    for (const Item& item : items)
      for (std::size_t d = 0; d < plan.digits; ++d) counts.Add(d, digitOf(item, d));
    RadixSort(items, counts, digitOf);
  } else {
    RadixSort(items, plan.digits, plan.Buckets(), digitOf);
  }
  return Places(items);
}

// The same sort in ranges of the items, each range's part run on the
// workers' threads.
std::vector<std::uint32_t> RadixSortedInRanges(std::vector<Item> items, std::size_t keyBits, std::size_t maxDigitBits,
                                               std::size_t ranges, platform::Workers& workers) {
  const auto plan = PlanDigits(keyBits, maxDigitBits);
  const std::size_t digitBits = plan.digitBits;
  const std::uint64_t mask = plan.Mask();
  auto digitOf = [digitBits, mask](const Item& item, std::size_t d) {
    return static_cast<std::size_t>((item.key >> (d * digitBits)) & mask);
  };
  DigitCounts counts(plan.digits, plan.Buckets());
  for (const Item& item : items)
    for (std::size_t d = 0; d < plan.digits; ++d) counts.Add(d, digitOf(item, d));
  RadixSortInRanges(
      items, counts, digitOf, ranges,
      [&](std::size_t parts, const std::function<void(std::size_t)>& part) { workers.Run(parts, part); },
      platform::Workers::RangeBegin);
  return Places(items);
}

TEST(RadixSort, SortsStablyAsAPlainStableSort) {
  std::mt19937_64 rng(11);
  auto random = [&](std::size_t n, std::uint64_t below) {
    std::vector<std::uint64_t> keys(n);
    for (auto& k : keys) k = below == 0 ? rng() : rng() % below;
    return keys;
  };
  struct Case {
    std::string what;
    std::vector<std::uint64_t> keys;
    std::size_t keyBits, maxDigitBits;
  };
  platform::Workers oneThread(1), threeThreads(3);
  const std::vector<Case> cases = {
      {"empty", {}, 32, 11},
      {"one item", {5}, 32, 11},
      {"equal keys keep their order", {7, 7, 7, 7, 7}, 8, 8},
      {"equal keys among others", {3, 1, 3, 2, 1, 3, 2}, 8, 8},
      {"keys differing only in the last digit", {0x1205, 0x1203, 0x1204, 0x1201, 0x1203}, 16, 8},
      {"keys differing only in the first digit", {0x0500, 0x0300, 0x0400, 0x0100, 0x0300}, 16, 8},
      {"a key of no bits", {0, 0, 0}, 0, 11},
      {"already in order", {1, 2, 3, 4, 5, 6}, 8, 8},
      {"in reverse order", {6, 5, 4, 3, 2, 1}, 8, 8},
      {"bytes of index keys, many equal", random(20000, 50), 8, 8},
      {"bytes of a four-byte key", random(20000, 0) , 32, 8},
      {"packed codes of 22 bits in two digits", random(20000, 1 << 22), 22, 11},
      {"packed codes of 64 bits in six digits", random(20000, 0), 64, 11},
      {"packed codes of one bit", random(5000, 2), 1, 11},
      {"record numbers of 20 bits, few equal", random(20000, 1 << 20), 20, 11},
      {"record numbers of 32 bits in three digits", random(20000, std::uint64_t{1} << 32), 32, 11},
  };
  for (const Case& c : cases) {
    std::vector<Item> items = Items(c.keys);
    // Only the bits the sort reads may decide the order.
    for (Item& item : items)
      if (c.keyBits < 64) item.key &= (std::uint64_t{1} << c.keyBits) - 1;
    const auto want = StableSorted(items);
    EXPECT_EQ(RadixSorted(items, c.keyBits, c.maxDigitBits, false), want) << c.what;
    EXPECT_EQ(RadixSorted(items, c.keyBits, c.maxDigitBits, true), want) << c.what << ", counted by the caller";
    // Shared out in ranges, more or fewer than the items, on one thread and on several.
    for (std::size_t ranges : {2, 3, 7})
      for (platform::Workers* workers : {&oneThread, &threeThreads})
        EXPECT_EQ(RadixSortedInRanges(items, c.keyBits, c.maxDigitBits, ranges, *workers), want)
            << c.what << ", in " << ranges << " ranges on " << workers->Threads() << " threads";
  }
}

TEST(RadixSort, DigitsAreSharedOutEvenly) {
  struct Case {
    std::size_t keyBits, maxDigitBits, digits, digitBits;
  };
  const Case cases[] = {
      {0, 11, 1, 1},  {1, 11, 1, 1},  {11, 11, 1, 11}, {12, 11, 2, 6},
      {20, 11, 2, 10}, {32, 11, 3, 11}, {64, 11, 6, 11}, {24, 8, 3, 8},
  };
  for (const Case& c : cases) {
    const auto plan = PlanDigits(c.keyBits, c.maxDigitBits);
    EXPECT_EQ(plan.digits, c.digits) << c.keyBits << " bits";
    EXPECT_EQ(plan.digitBits, c.digitBits) << c.keyBits << " bits";
    EXPECT_LE(plan.digitBits, c.maxDigitBits);
    EXPECT_GE(plan.digits * plan.digitBits, c.keyBits);
  }
}

}  // namespace
