#include "platform/index/order.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace platform::index {

int CompareKeys(char keyType, const Weights& weights, const std::uint8_t* a, const std::uint8_t* b,
                std::size_t n) {
  if (keyType != 'C') return std::memcmp(a, b, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    int d = static_cast<int>(weights[a[i]]) - static_cast<int>(weights[b[i]]);
    if (d != 0) return d;
  }
  return 0;
}

KeyList SortKeys(const TagInfo& info, std::vector<std::uint8_t> keys, std::vector<std::uint32_t> recnos) {
  const std::size_t len = static_cast<std::size_t>(info.keyLen);
  const std::size_t n = recnos.size();

  // Character keys are sorted on their weights, so that one memcmp compares
  // two keys; the other kinds already compare byte by byte.
  std::vector<std::uint8_t> weighted;
  const std::uint8_t* sortKeys = keys.data();
  if (info.keyType == 'C') {
    const Weights& w = CurrentWeights();
    weighted.resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) weighted[i] = w[keys[i]];
    sortKeys = weighted.data();
  }

  // Sorted as (first sixteen key bytes as two big-endian numbers, index)
  // items, so that most comparisons are integer comparisons on adjacent
  // memory; the rest of a longer key decides ties, then the index, which
  // follows the record numbers (they come in ascending order).
  struct Item {
    std::uint64_t high, low;
    std::uint32_t index;
  };
  auto chunk = [len](const std::uint8_t* k, std::size_t from) {
    std::uint64_t p = 0;
    for (std::size_t b = from; b < from + 8; ++b) p = (p << 8) | (b < len ? k[b] : 0);
    return p;
  };
  std::vector<Item> items(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* k = sortKeys + i * len;
    items[i] = {chunk(k, 0), chunk(k, 8), static_cast<std::uint32_t>(i)};
  }
  const bool ordered = std::is_sorted(recnos.begin(), recnos.end());
  auto less = [&](const Item& a, const Item& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    if (len > 16) {
      int c = std::memcmp(sortKeys + a.index * len + 16, sortKeys + b.index * len + 16, len - 16);
      if (c != 0) return c < 0;
    }
    return ordered ? a.index < b.index : recnos[a.index] < recnos[b.index];
  };
  std::sort(items.begin(), items.end(), less);
  std::vector<std::uint32_t> perm(n);
  for (std::size_t i = 0; i < n; ++i) perm[i] = items[i].index;
  items = {};

  if (info.unique && n > 0) {
    std::size_t kept = 1;
    for (std::size_t i = 1; i < n; ++i)
      if (std::memcmp(sortKeys + perm[i] * len, sortKeys + perm[kept - 1] * len, len) != 0)
        perm[kept++] = perm[i];
    perm.resize(kept);
  }
  if (info.descending) std::reverse(perm.begin(), perm.end());

  KeyList out;
  out.keyLen = info.keyLen;
  out.keys.resize(perm.size() * len);
  out.recnos.resize(perm.size());
  for (std::size_t i = 0; i < perm.size(); ++i) {
    if (len) std::memcpy(out.keys.data() + i * len, keys.data() + perm[i] * len, len);
    out.recnos[i] = recnos[perm[i]];
  }
  return out;
}

Order::Order(TagInfo info, KeyList keys) {
  data_.info = std::move(info);
  SetKeys(std::move(keys));
}

Order::Order(TagData data) : data_(std::move(data)) { data_.keys.keyLen = data_.info.keyLen; }

void Order::SetKeys(KeyList keys) {
  data_.keys = std::move(keys);
  data_.keys.keyLen = data_.info.keyLen;
}

int Order::CompareAt(std::size_t pos, const std::uint8_t* key, std::size_t len) const {
  std::size_t n = std::min(len, static_cast<std::size_t>(data_.info.keyLen));
  int c = CompareKeys(data_.info.keyType, CurrentWeights(), data_.keys.key(pos), key, n);
  return data_.info.descending ? -c : c;
}

std::size_t Order::LowerBound(const std::uint8_t* key, std::size_t len) const {
  std::size_t lo = 0, hi = size();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (CompareAt(mid, key, len) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

std::size_t Order::UpperBound(const std::uint8_t* key, std::size_t len) const {
  std::size_t lo = 0, hi = size();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (CompareAt(mid, key, len) <= 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

bool Order::Matches(std::size_t pos, const std::uint8_t* key, std::size_t len) const {
  return pos < size() && CompareAt(pos, key, len) == 0;
}

std::size_t Order::Locate(const std::uint8_t* key, std::uint32_t recno) const {
  const std::size_t len = static_cast<std::size_t>(data_.info.keyLen);
  std::size_t lo = LowerBound(key, len), hi = UpperBound(key, len);
  // Among equal keys the record numbers ascend (descend in a descending order).
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    bool before = data_.info.descending ? data_.keys.recnos[mid] > recno : data_.keys.recnos[mid] < recno;
    if (before) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

}  // namespace platform::index
