// Least-significant-digit radix sort of fixed-size items.
//
// An item's key is read as digits of a few bits each, digit 0 the least
// significant. Each pass counts the items out by one digit into a second
// array, keeping the order of the pass before, so that the sort is stable:
// items of equal keys stay in the order they were given. A digit that every
// item has alike is passed over.
//
// The caller tells how a digit is read, digitOf(item, d) giving digit d of
// the item's key (a value below the buckets), as a template argument, so
// that it is inlined into the passes. The counts of every digit's values are
// taken before the first pass; a caller that makes the items one by one can
// count them as it goes (DigitCounts::Add) instead of reading them all again.
//
// The items are any vector; the second array is one of the same type. Each
// pass puts every item in a place of its own, so that it writes the second
// array whole: an allocator that leaves new elements unwritten does for it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::sort {

// The digits a key of some bits is read in: as few as digits of at most
// maxDigitBits bits allow, the bits shared out evenly between them (at least
// one digit of one bit, so that a key of no bits still has a digit).
struct DigitPlan {
  std::size_t digits = 1;
  std::size_t digitBits = 1;

  std::size_t Buckets() const { return std::size_t{1} << digitBits; }
  std::uint64_t Mask() const { return (std::uint64_t{1} << digitBits) - 1; }
};

constexpr DigitPlan PlanDigits(std::size_t keyBits, std::size_t maxDigitBits) {
  DigitPlan plan;
  if (keyBits == 0) return plan;
  plan.digits = (keyBits + maxDigitBits - 1) / maxDigitBits;
  plan.digitBits = (keyBits + plan.digits - 1) / plan.digits;
  return plan;
}

// How many items have each value of each digit.
class DigitCounts {
 public:
  DigitCounts(std::size_t digits, std::size_t buckets)
      : digits_(digits), buckets_(buckets), counts_(digits * buckets, 0) {}

  std::size_t Digits() const { return digits_; }
  std::size_t Buckets() const { return buckets_; }
  void Add(std::size_t digit, std::size_t value) { ++counts_[digit * buckets_ + value]; }
  std::uint32_t* Of(std::size_t digit) { return counts_.data() + digit * buckets_; }

 private:
  std::size_t digits_, buckets_;
  std::vector<std::uint32_t> counts_;
};

template <class Items, class DigitOf>
void CountDigits(const Items& items, DigitCounts& counts, DigitOf digitOf) {
  const std::size_t digits = counts.Digits();
  for (const auto& item : items)
    for (std::size_t d = 0; d < digits; ++d) counts.Add(d, digitOf(item, d));
}

// Sorts the items (fewer than 2^32) by their keys, given the counts of their
// digits; the counts are used up. The second array is let go before the
// return.
template <class Items, class DigitOf>
void RadixSort(Items& items, DigitCounts& counts, DigitOf digitOf) {
  const std::size_t n = items.size();
  if (n < 2) return;
  Items other;
  for (std::size_t d = 0; d < counts.Digits(); ++d) {
    std::uint32_t* count = counts.Of(d);
    if (count[digitOf(items.front(), d)] == n) continue;
    if (other.empty()) other.resize(n);
    std::uint32_t start = 0;
    for (std::size_t v = 0; v < counts.Buckets(); ++v) {
      const std::uint32_t k = count[v];
      count[v] = start;
      start += k;
    }
    for (const auto& item : items) other[count[digitOf(item, d)]++] = item;
    items.swap(other);
  }
}

// The same sort with its passes shared out over `ranges` contiguous ranges
// of the items: each range counts its items' digit values, the ranges' places
// in every bucket follow one another in range order, and each range then
// moves its own items. The result is the one RadixSort gives, item for item.
// run(parts, part) runs part(p) for every p in [0, parts), in any order and
// at the same time; the ranges' bounds are rangeBegin(n, ranges, p).
template <class Items, class DigitOf, class Run, class RangeBegin>
void RadixSortInRanges(Items& items, DigitCounts& counts, DigitOf digitOf, std::size_t ranges,
                       const Run& run, RangeBegin rangeBegin) {
  const std::size_t n = items.size();
  if (n < 2) return;
  if (ranges < 2) {
    RadixSort(items, counts, digitOf);
    return;
  }
  const std::size_t buckets = counts.Buckets();
  Items other;
  std::vector<std::uint32_t> place(ranges * buckets);
  for (std::size_t d = 0; d < counts.Digits(); ++d) {
    if (counts.Of(d)[digitOf(items.front(), d)] == n) continue;
    if (other.empty()) other.resize(n);
    run(ranges, [&](std::size_t p) {
      std::uint32_t* count = place.data() + p * buckets;
      std::fill(count, count + buckets, 0u);
      const std::size_t end = rangeBegin(n, ranges, p + 1);
      for (std::size_t i = rangeBegin(n, ranges, p); i < end; ++i) ++count[digitOf(items[i], d)];
    });
    std::uint32_t start = 0;
    for (std::size_t v = 0; v < buckets; ++v)
      for (std::size_t p = 0; p < ranges; ++p) {
        std::uint32_t& at = place[p * buckets + v];
        const std::uint32_t k = at;
        at = start;
        start += k;
      }
    run(ranges, [&](std::size_t p) {
      std::uint32_t* at = place.data() + p * buckets;
      const std::size_t end = rangeBegin(n, ranges, p + 1);
      for (std::size_t i = rangeBegin(n, ranges, p); i < end; ++i) other[at[digitOf(items[i], d)]++] = items[i];
    });
    items.swap(other);
  }
}

// The same, counting the digits first.
template <class Items, class DigitOf>
void RadixSort(Items& items, std::size_t digits, std::size_t buckets, DigitOf digitOf) {
  if (items.size() < 2) return;
  DigitCounts counts(digits, buckets);
  CountDigits(items, counts, digitOf);
  RadixSort(items, counts, digitOf);
}

}  // namespace platform::sort
