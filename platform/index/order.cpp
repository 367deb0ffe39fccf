/*
 * Keeps one order in memory as sorted keys with their record numbers, and finds positions in it by
 * binary search. Searches go through CompareAt, which turns the sign round for descending orders,
 * so one search serves both directions. They rely on the keys being sorted under the current
 * weights; CheckReadKeys tests that for keys read from a file, and the constructors do not.
 */
#include "platform/index/order.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes/byte_order.h"
#include "platform/error/messages.h"

namespace platform::index {

// Character keys compare by weight, so different bytes of equal weight count as equal and the next
// byte decides. Other types compare as raw bytes.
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

// Answers an empty string when the keys are sound, otherwise the text of the first problem. Equal
// neighbours pass, and the order of their record numbers is not checked.
std::string CheckReadKeys(const TagData& tag, std::uint32_t recCount) {
  const KeyList& keys = tag.keys;
  const auto n = static_cast<std::size_t>(keys.keyLen);
  const Weights& weights = CurrentWeights();
  // Numeric and date keys compare as big-endian words, as memcmp compares them.
  const bool words = tag.info.keyType != 'C' && n == 8;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys.recnos[i] < 1 || keys.recnos[i] > recCount)
      return Describe(Msg::OrderRecordBeyond,
                      {tag.info.name, std::to_string(keys.recnos[i]), std::to_string(recCount)});
    if (i == 0) continue;
    int c = 0;
    if (words) {
      const std::uint64_t a = bytes::Be64(keys.key(i - 1)), b = bytes::Be64(keys.key(i));
      // Comparing twice gives -1, 0 or 1; an unsigned 64-bit difference would wrap and lose its
      // sign.
      c = (a > b) - (a < b);
    } else {
      c = CompareKeys(tag.info.keyType, weights, keys.key(i - 1), keys.key(i), n);
    }
    if (tag.info.descending ? c < 0 : c > 0)
      return Describe(Msg::OrderKeyOutOfOrder, {tag.info.name, std::to_string(i + 1)});
  }
  return {};
}

Order::Order(TagInfo info, KeyList keys) {
  data_.info = std::move(info);
  SetKeys(std::move(keys));
}

// The key length in info replaces the list's own, as in SetKeys, because CompareAt limits its
// comparison by info.keyLen.
Order::Order(TagData data) : data_(std::move(data)) { data_.keys.keyLen = data_.info.keyLen; }

void Order::SetKeys(KeyList keys) {
  data_.keys = std::move(keys);
  data_.keys.keyLen = data_.info.keyLen;
}

int Order::CompareAt(std::size_t pos, const std::uint8_t* key, std::size_t len) const {
  // A key shorter than keyLen compares as a prefix, so a search can match a whole run of longer
  // keys.
  std::size_t n = std::min(len, static_cast<std::size_t>(data_.info.keyLen));
  int c = CompareKeys(data_.info.keyType, CurrentWeights(), data_.keys.key(pos), key, n);
  return data_.info.descending ? -c : c;
}

// The first position not before the key, or size() if there is none. In ascending keys A B B C, B
// gives 1 here and 3 from UpperBound.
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

// Answers where the pair stands or would be inserted, so the caller must check what is there. If
// the two B entries at 1 and 2 have records 5 and 9, B with record 7 gives 2.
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
