// Sorting the keys of an order (SortKeys of order.h).
//
// Each key becomes a small item of 32-bit words: the key's first bytes, as
// the collation weighs them, big-endian, and last the key's position in the
// input. Items compare as plain numbers, word by word, so that a whole key
// that fits the item is decided without looking anywhere else; equal keys
// then fall into input order, which is record order as the table gives them.
// Only a key longer than the item's words looks further, at the rest of the
// key. The items are sized to the key (12 bytes for a number, 16 for a key
// of up to 12 characters), and the sorted keys are moved into place in the
// input's own array, so that little beyond the keys themselves is held.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/index/order.h"

namespace platform::index {

namespace {

// Words of key bytes an item holds at most (28 bytes).
constexpr std::size_t kMaxKeyWords = 7;

template <std::size_t W>
struct Item {
  std::uint32_t word[W];  // key words, then the position
  std::uint32_t Position() const { return word[W - 1]; }
};

template <std::size_t W>
bool WordsLess(const Item<W>& a, const Item<W>& b) {
  for (std::size_t i = 0; i + 1 < W; ++i)
    if (a.word[i] != b.word[i]) return a.word[i] < b.word[i];
  return false;
}

template <std::size_t W>
bool WordsEqual(const Item<W>& a, const Item<W>& b) {
  for (std::size_t i = 0; i + 1 < W; ++i)
    if (a.word[i] != b.word[i]) return false;
  return true;
}

struct Input {
  const TagInfo& info;
  const Weights* weights;  // null: bytes compare as they are
  std::vector<std::uint8_t>& keys;
  std::vector<std::uint32_t>& recnos;
  std::size_t len;
  std::size_t n;
  bool recnosAscend;
};

// Applies out[i] = keys[perm(i)] to the key array in place, cycle by cycle.
template <class Perm>
void PermuteKeys(std::vector<std::uint8_t>& keys, std::size_t len, std::size_t n, Perm perm) {
  if (len == 0 || n == 0) return;
  std::vector<bool> done(n, false);
  std::vector<std::uint8_t> held(len);
  for (std::size_t start = 0; start < n; ++start) {
    if (done[start]) continue;
    std::size_t to = start;
    std::size_t from = perm(start);
    if (from == start) {
      done[start] = true;
      continue;
    }
    std::memcpy(held.data(), keys.data() + start * len, len);
    while (from != start) {
      std::memcpy(keys.data() + to * len, keys.data() + from * len, len);
      done[to] = true;
      to = from;
      from = perm(to);
    }
    std::memcpy(keys.data() + to * len, held.data(), len);
    done[to] = true;
  }
}

template <std::size_t W>
KeyList SortWith(const Input& in) {
  constexpr std::size_t keyBytes = 4 * (W - 1);
  const std::size_t len = in.len;
  const std::uint8_t* keys = in.keys.data();
  const Weights* weights = in.weights;

  std::vector<Item<W>> items(in.n);
  for (std::size_t i = 0; i < in.n; ++i) {
    const std::uint8_t* k = keys + i * len;
    Item<W>& item = items[i];
    for (std::size_t w = 0; w + 1 < W; ++w) {
      std::uint32_t v = 0;
      for (std::size_t b = 4 * w; b < 4 * w + 4; ++b) {
        std::uint8_t byte = b < len ? k[b] : 0;
        if (weights && b < len) byte = (*weights)[byte];
        v = (v << 8) | byte;
      }
      item.word[w] = v;
    }
    item.word[W - 1] = static_cast<std::uint32_t>(i);
  }

  // Past the item's words: the rest of a long key, then record numbers.
  const bool rest = len > keyBytes;
  const char keyType = in.info.keyType;
  const std::vector<std::uint32_t>& recnos = in.recnos;
  auto tie = [&](const Item<W>& a, const Item<W>& b) {
    if (rest) {
      const Weights& wt = weights ? *weights : CurrentWeights();
      int c = CompareKeys(weights ? keyType : 'N', wt, keys + a.Position() * len + keyBytes,
                          keys + b.Position() * len + keyBytes, len - keyBytes);
      if (c != 0) return c < 0;
    }
    return in.recnosAscend ? a.Position() < b.Position() : recnos[a.Position()] < recnos[b.Position()];
  };
  if (!rest && in.recnosAscend) {
    std::sort(items.begin(), items.end(), [](const Item<W>& a, const Item<W>& b) {
      for (std::size_t i = 0; i < W; ++i)
        if (a.word[i] != b.word[i]) return a.word[i] < b.word[i];
      return false;
    });
  } else {
    std::sort(items.begin(), items.end(), [&](const Item<W>& a, const Item<W>& b) {
      if (WordsLess(a, b)) return true;
      if (WordsLess(b, a)) return false;
      return tie(a, b);
    });
  }

  std::size_t kept = in.n;
  if (in.info.unique && in.n > 0) {
    // Equal keys: equal words and, for a long key, an equal rest.
    auto same = [&](const Item<W>& a, const Item<W>& b) {
      if (!WordsEqual(a, b)) return false;
      if (!rest) return true;
      const Weights& wt = weights ? *weights : CurrentWeights();
      return CompareKeys(weights ? keyType : 'N', wt, keys + a.Position() * len + keyBytes,
                         keys + b.Position() * len + keyBytes, len - keyBytes) == 0;
    };
    kept = 1;
    for (std::size_t i = 1; i < in.n; ++i)
      if (!same(items[i], items[kept - 1])) items[kept++] = items[i];
    items.resize(kept);
  }
  if (in.info.descending) std::reverse(items.begin(), items.end());

  KeyList out;
  out.keyLen = in.info.keyLen;
  out.recnos.resize(kept);
  for (std::size_t i = 0; i < kept; ++i) out.recnos[i] = in.recnos[items[i].Position()];
  in.recnos = {};
  if (kept == in.n) {
    PermuteKeys(in.keys, len, kept, [&](std::size_t i) { return items[i].Position(); });
    out.keys = std::move(in.keys);
  } else {
    out.keys.resize(kept * len);
    for (std::size_t i = 0; i < kept; ++i)
      if (len) std::memcpy(out.keys.data() + i * len, keys + items[i].Position() * len, len);
    in.keys = {};
  }
  return out;
}

}  // namespace

KeyList SortKeys(const TagInfo& info, std::vector<std::uint8_t> keys, std::vector<std::uint32_t> recnos) {
  const std::size_t len = static_cast<std::size_t>(info.keyLen);
  const Input in{info,
                 info.keyType == 'C' ? &CurrentWeights() : nullptr,
                 keys,
                 recnos,
                 len,
                 recnos.size(),
                 std::is_sorted(recnos.begin(), recnos.end())};
  switch (std::min(kMaxKeyWords, (len + 3) / 4)) {
    case 0:
    case 1: return SortWith<2>(in);
    case 2: return SortWith<3>(in);
    case 3: return SortWith<4>(in);
    case 4: return SortWith<5>(in);
    case 5: return SortWith<6>(in);
    case 6: return SortWith<7>(in);
    default: return SortWith<8>(in);
  }
}

}  // namespace platform::index
