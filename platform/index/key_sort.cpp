// Sorting the keys of an order (SortKeys of order.h).
//
// Each key becomes a small item of 32-bit words: the key's first bytes, as
// the collation weighs them, big-endian, and last the key's position in the
// input. The items are sized to the key (12 bytes for a number, 16 for a key
// of up to 12 characters, at most 32).
//
// A key the item holds whole is sorted by a radix sort on its bytes, last
// byte first, passing over the bytes every key has alike; each pass keeps the
// order of the one before, so that equal keys stay in input order, which is
// record order as the table gives the keys. Such a key is read back from its
// item afterwards (when the weights tell every code apart), so the input's
// keys are let go before the sort. A longer key, or keys whose record numbers
// come out of order, are sorted by comparing items word by word, then the
// rest of the key, then the record numbers.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/bytes/byte_order.h"
#include "platform/index/order.h"
#include "platform/sort/radix_sort.h"
#include "platform/thread/workers.h"

namespace platform::index {

namespace {

// Words of key bytes an item holds at most (28 bytes).
constexpr std::size_t kMaxKeyWords = 7;

template <std::size_t W>
struct Item {
  std::uint32_t word[W];  // key words, then the position
  std::uint32_t Position() const { return word[W - 1]; }
  std::uint8_t Byte(std::size_t b) const { return static_cast<std::uint8_t>(word[b / 4] >> (8 * (3 - b % 4))); }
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

using ByteTable = std::array<std::uint8_t, 256>;

struct Input {
  const TagInfo& info;
  const Weights* weights;  // null: bytes compare as they are
  DefaultInitVector<std::uint8_t>& keys;
  DefaultInitVector<std::uint32_t>& recnos;
  std::size_t len;
  std::size_t n;
  bool recnosAscend;
  const ByteTable& weightOf;  // code -> weight
  const ByteTable* byteOf;    // weight -> code, when the weights tell every code apart
  Workers* workers;           // null: everything on the calling thread
};

// Keys a range of the work shared out holds at least.
constexpr std::size_t kMinKeysPerRange = 4096;

// How many ranges the keys are shared out in: 1 without helper threads.
std::size_t RangesFor(const Input& in) {
  if (!in.workers) return 1;
  return std::max<std::size_t>(1, std::min<std::size_t>(in.workers->Ranges(), in.n / kMinKeysPerRange));
}

template <std::size_t W>
KeyList SortWith(const Input& in) {
  constexpr std::size_t keyBytes = 4 * (W - 1);
  const std::size_t len = in.len;
  const std::uint8_t* keys = in.keys.data();
  const Weights* weights = in.weights;
  const ByteTable& weightOf = in.weightOf;

  // Past the item's words: the rest of a long key, then record numbers.
  const bool rest = len > keyBytes;
  const bool radix = !rest && in.recnosAscend;
  const std::size_t held = std::min(len, keyBytes);
  // Radix digits: the key's bytes, the last one the least significant.
  platform::sort::DigitCounts counts(radix ? held : 0, 256);

  // Every item is written below.
  DefaultInitVector<Item<W>> items(in.n);
  {
    std::uint8_t bytes[keyBytes] = {};
    for (std::size_t i = 0; i < in.n; ++i) {
      const std::uint8_t* k = keys + i * len;
      for (std::size_t b = 0; b < held; ++b) bytes[b] = weightOf[k[b]];
      if (radix)
        for (std::size_t b = 0; b < held; ++b) counts.Add(held - 1 - b, bytes[b]);
      Item<W>& item = items[i];
      for (std::size_t w = 0; w + 1 < W; ++w) item.word[w] = platform::bytes::Be32(bytes + 4 * w);
      item.word[W - 1] = static_cast<std::uint32_t>(i);
    }
  }

  // A key held whole by its item, under weights that tell every code apart,
  // can be read back from the item: the keys themselves are let go at once.
  const bool readBack = !rest && in.byteOf;
  if (readBack) {
    DefaultInitVector<std::uint8_t>().swap(in.keys);
    keys = nullptr;
  }

  const char keyType = in.info.keyType;
  const DefaultInitVector<std::uint32_t>& recnos = in.recnos;
  auto compareRest = [&](const Item<W>& a, const Item<W>& b) {
    const Weights& wt = weights ? *weights : CurrentWeights();
    return CompareKeys(weights ? keyType : 'N', wt, keys + a.Position() * len + keyBytes,
                       keys + b.Position() * len + keyBytes, len - keyBytes);
  };
  if (radix) {
    platform::sort::RadixSort(items, counts, [held](const Item<W>& item, std::size_t d) {
      return static_cast<std::size_t>(item.Byte(held - 1 - d));
    });
  } else {
    std::sort(items.begin(), items.end(), [&](const Item<W>& a, const Item<W>& b) {
      if (WordsLess(a, b)) return true;
      if (WordsLess(b, a)) return false;
      if (rest) {
        const int c = compareRest(a, b);
        if (c != 0) return c < 0;
      }
      return in.recnosAscend ? a.Position() < b.Position() : recnos[a.Position()] < recnos[b.Position()];
    });
  }

  std::size_t kept = in.n;
  if (in.info.unique && in.n > 0) {
    // Equal keys: equal words and, for a long key, an equal rest.
    auto same = [&](const Item<W>& a, const Item<W>& b) {
      return WordsEqual(a, b) && (!rest || compareRest(a, b) == 0);
    };
    kept = 1;
    for (std::size_t i = 1; i < in.n; ++i)
      if (!same(items[i], items[kept - 1])) items[kept++] = items[i];
    items.resize(kept);
  }
  if (in.info.descending) std::reverse(items.begin(), items.end());

  KeyList out;
  out.keyLen = in.info.keyLen;
  // Both are written whole below: a record number and len bytes for each
  // key kept.
  out.recnos.resize(kept);
  for (std::size_t i = 0; i < kept; ++i) out.recnos[i] = recnos[items[i].Position()];
  DefaultInitVector<std::uint32_t>().swap(in.recnos);
  out.keys.resize(kept * len);
  std::uint8_t* o = out.keys.data();
  if (readBack) {
    const ByteTable& byteOf = *in.byteOf;
    std::uint8_t bytes[keyBytes];
    for (std::size_t i = 0; i < kept; ++i, o += len) {
      for (std::size_t w = 0; w + 1 < W; ++w) platform::bytes::PutBe32(bytes + 4 * w, items[i].word[w]);
      for (std::size_t b = 0; b < len; ++b) o[b] = byteOf[bytes[b]];
    }
  } else {
    for (std::size_t i = 0; i < kept; ++i, o += len) std::memcpy(o, keys + items[i].Position() * len, len);
    DefaultInitVector<std::uint8_t>().swap(in.keys);
  }
  DefaultInitVector<Item<W>>().swap(items);
  return out;
}

// An item of the sort: the packed number and the key's position in the
// input, both in one 64-bit word when they fit (the number above the
// position), otherwise side by side.
struct Joined {
  using Item = std::uint64_t;
  std::size_t positionBits;
  Item Make(std::uint64_t code, std::uint32_t position) const { return code << positionBits | position; }
  std::uint64_t Code(Item item) const { return item >> positionBits; }
  std::uint32_t Position(Item item) const {
    return static_cast<std::uint32_t>(item & ((std::uint64_t{1} << positionBits) - 1));
  }
};
struct Apart {
  struct Item {
    std::uint64_t code;
    std::uint32_t position;
  };
  Item Make(std::uint64_t code, std::uint32_t position) const { return {code, position}; }
  std::uint64_t Code(const Item& item) const { return item.code; }
  std::uint32_t Position(const Item& item) const { return item.position; }
};

// Keys whose bytes take few values at each place are packed into one number:
// each place's weight replaced by its rank among the weights met there, in as
// few bits as those ranks need, the first place in the highest bits. The
// numbers order as the keys do and are equal when the keys are, and a radix
// sort on them passes over far fewer bytes than one on the keys.
struct Packing {
  std::size_t bits = 0;                              // in all
  std::vector<std::size_t> shift, width;             // per place
  std::vector<std::array<std::uint8_t, 256>> rank;   // weight -> rank, per place
  std::vector<std::array<std::uint8_t, 256>> value;  // rank -> weight, per place
};

// Radix digits of the packed numbers: at most this many bits.
constexpr std::size_t kMaxDigitBits = 11;

template <class Layout>
KeyList SortPackedWith(const Input& in, const Packing& p, const Layout& layout) {
  using Item = typename Layout::Item;
  using Code = std::uint64_t;
  const std::size_t len = in.len, n = in.n;
  const std::uint8_t* keys = in.keys.data();
  const ByteTable& weightOf = in.weightOf;
  const ByteTable* byteOf = in.byteOf;
  const platform::sort::DigitPlan plan = platform::sort::PlanDigits(p.bits, kMaxDigitBits);
  const std::size_t digits = plan.digits, digitBits = plan.digitBits;
  const Code digitMask = plan.Mask();
  platform::sort::DigitCounts counts(digits, plan.Buckets());
  // Only the places whose bytes differ go into the number.
  struct Place {
    std::size_t at, shift;
    const std::array<std::uint8_t, 256>* rank;
  };
  std::vector<Place> places;
  for (std::size_t b = 0; b < len; ++b)
    if (p.width[b] != 0) places.push_back({b, p.shift[b], &p.rank[b]});
  // Every item is written below, by the range that holds it.
  DefaultInitVector<Item> items(n);
  // Each range counts its digits apart; the counts are added up after.
  const std::size_t ranges = RangesFor(in);
  std::vector<platform::sort::DigitCounts> rangeCounts;
  for (std::size_t p = 1; p < ranges; ++p) rangeCounts.emplace_back(digits, plan.Buckets());
  Workers::EachRange(in.workers, ranges, n, [&](std::size_t r, std::size_t begin, std::size_t end) {
    platform::sort::DigitCounts& c = r == 0 ? counts : rangeCounts[r - 1];
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint8_t* k = keys + i * len;
      Code code = 0;
      for (const Place& pl : places) code |= static_cast<Code>((*pl.rank)[weightOf[k[pl.at]]]) << pl.shift;
      items[i] = layout.Make(code, static_cast<std::uint32_t>(i));
      for (std::size_t d = 0; d < digits; ++d) c.Add(d, static_cast<std::size_t>((code >> (digitBits * d)) & digitMask));
    }
  });
  for (auto& c : rangeCounts)
    for (std::size_t d = 0; d < digits; ++d)
      for (std::size_t v = 0; v < plan.Buckets(); ++v) counts.Of(d)[v] += c.Of(d)[v];
  std::vector<platform::sort::DigitCounts>().swap(rangeCounts);
  if (byteOf) {
    DefaultInitVector<std::uint8_t>().swap(in.keys);
    keys = nullptr;
  }
  // The sort is stable: equal keys stay in record order.
  auto digitOf = [layout, digitBits, digitMask](const Item& item, std::size_t d) {
    return static_cast<std::size_t>((layout.Code(item) >> (digitBits * d)) & digitMask);
  };
  if (ranges < 2) {
    platform::sort::RadixSort(items, counts, digitOf);
  } else {
    platform::sort::RadixSortInRanges(
        items, counts, digitOf, ranges,
        [&](std::size_t parts, const std::function<void(std::size_t)>& part) { in.workers->Run(parts, part); },
        Workers::RangeBegin);
  }

  std::size_t kept = n;
  if (in.info.unique) {
    kept = 1;
    for (std::size_t i = 1; i < n; ++i)
      if (layout.Code(items[i]) != layout.Code(items[kept - 1])) items[kept++] = items[i];
    items.resize(kept);
  }
  if (in.info.descending) std::reverse(items.begin(), items.end());

  KeyList out;
  out.keyLen = in.info.keyLen;
  // Both are written whole below, range by range (the ranges cover every
  // key kept): a record number and len bytes for each key.
  out.recnos.resize(kept);
  // Keys of every record in turn (the usual case) have as record number
  // their position plus one; otherwise the numbers are looked up.
  bool everyRecord = true;
  for (std::size_t i = 0; i < n && everyRecord; ++i) everyRecord = in.recnos[i] == i + 1;
  Workers::EachRange(in.workers, ranges, kept, [&](std::size_t, std::size_t begin, std::size_t end) {
    if (everyRecord)
      for (std::size_t i = begin; i < end; ++i) out.recnos[i] = layout.Position(items[i]) + 1;
    else
      for (std::size_t i = begin; i < end; ++i) out.recnos[i] = in.recnos[layout.Position(items[i])];
  });
  DefaultInitVector<std::uint32_t>().swap(in.recnos);
  out.keys.resize(kept * len);
  if (byteOf) {
    // Places alike in every key are written once into a pattern copied for
    // each key; the others come back from the number.
    std::vector<std::uint8_t> pattern(len);
    struct Back {
      std::size_t at, shift;
      Code mask;
      const std::array<std::uint8_t, 256>* value;
    };
    std::vector<Back> back;
    for (std::size_t b = 0; b < len; ++b) {
      pattern[b] = (*byteOf)[p.value[b][0]];
      if (p.width[b] != 0) back.push_back({b, p.shift[b], static_cast<Code>((Code{1} << p.width[b]) - 1), &p.value[b]});
    }
    Workers::EachRange(in.workers, ranges, kept, [&](std::size_t, std::size_t begin, std::size_t end) {
      std::uint8_t* o = out.keys.data() + begin * len;
      for (std::size_t i = begin; i < end; ++i, o += len) {
        std::memcpy(o, pattern.data(), len);
        const Code code = layout.Code(items[i]);
        for (const Back& bk : back) o[bk.at] = (*byteOf)[(*bk.value)[static_cast<std::size_t>((code >> bk.shift) & bk.mask)]];
      }
    });
  } else {
    Workers::EachRange(in.workers, ranges, kept, [&](std::size_t, std::size_t begin, std::size_t end) {
      std::uint8_t* o = out.keys.data() + begin * len;
      for (std::size_t i = begin; i < end; ++i, o += len) std::memcpy(o, keys + layout.Position(items[i]) * len, len);
    });
    DefaultInitVector<std::uint8_t>().swap(in.keys);
  }
  DefaultInitVector<Item>().swap(items);
  return out;
}

// Sorts packed keys when they pack into 64 bits and the record numbers
// ascend; false (nothing done) otherwise.
bool SortPacked(const Input& in, KeyList& out) {
  const std::size_t len = in.len, n = in.n;
  if (!in.recnosAscend || n == 0 || len == 0) return false;
  const ByteTable& weightOf = in.weightOf;
  // Which bytes occur at each place: marks, not counts, so that a place
  // holding the same byte in every key is not a chain of increments of one
  // counter; the weights are looked up once per byte value afterwards.
  // Ranges of keys mark into marks of their own, merged after.
  const std::size_t ranges = RangesFor(in);
  std::vector<std::vector<std::array<std::uint8_t, 256>>> seenIn(ranges, std::vector<std::array<std::uint8_t, 256>>(len));
  for (auto& marks : seenIn)
    for (auto& m : marks) m.fill(0);
  const std::uint8_t* keys = in.keys.data();
  Workers::EachRange(in.workers, ranges, n, [&](std::size_t r, std::size_t begin, std::size_t end) {
    std::vector<std::array<std::uint8_t, 256>>& seen = seenIn[r];
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint8_t* k = keys + i * len;
      for (std::size_t b = 0; b < len; ++b) seen[b][k[b]] = 1;
    }
  });
  std::vector<std::array<std::uint8_t, 256>>& seen = seenIn[0];
  for (std::size_t r = 1; r < ranges; ++r)
    for (std::size_t b = 0; b < len; ++b)
      for (std::size_t c = 0; c < 256; ++c) seen[b][c] |= seenIn[r][b][c];
  std::vector<std::array<std::uint8_t, 256>> occurs(len);
  for (std::size_t b = 0; b < len; ++b) {
    occurs[b].fill(0);
    for (std::size_t c = 0; c < 256; ++c)
      if (seen[b][c]) occurs[b][weightOf[c]] = 1;
  }

  Packing p;
  p.shift.resize(len);
  p.width.resize(len);
  p.rank.resize(len);
  p.value.resize(len);
  for (std::size_t b = 0; b < len; ++b) {
    std::size_t distinct = 0;
    for (std::size_t w = 0; w < 256; ++w)
      if (occurs[b][w] != 0) {
        p.rank[b][w] = static_cast<std::uint8_t>(distinct);
        p.value[b][distinct] = static_cast<std::uint8_t>(w);
        ++distinct;
      }
    std::size_t width = 0;
    while ((std::size_t{1} << width) < distinct) ++width;
    p.width[b] = width;
    p.bits += width;
    if (p.bits > 64) return false;
  }
  std::size_t used = 0;
  for (std::size_t b = 0; b < len; ++b) {
    used += p.width[b];
    p.shift[b] = p.bits - used;
  }

  std::size_t positionBits = 1;
  while ((std::size_t{1} << positionBits) < n) ++positionBits;
  out = p.bits + positionBits <= 64 ? SortPackedWith(in, p, Joined{positionBits}) : SortPackedWith(in, p, Apart{});
  return true;
}

}  // namespace

KeyList SortKeys(const TagInfo& info, DefaultInitVector<std::uint8_t> keys, DefaultInitVector<std::uint32_t> recnos,
                 Workers* workers) {
  const std::size_t len = static_cast<std::size_t>(info.keyLen);
  const Weights* weights = info.keyType == 'C' ? &CurrentWeights() : nullptr;
  ByteTable weightOf{};
  for (std::size_t c = 0; c < 256; ++c) weightOf[c] = weights ? (*weights)[c] : static_cast<std::uint8_t>(c);
  // The keys can be made again from their weights when the weights tell
  // every code apart.
  ByteTable byteOf{};
  std::array<bool, 256> taken{};
  bool readBack = true;
  for (std::size_t c = 0; c < 256 && readBack; ++c) {
    if (taken[weightOf[c]]) readBack = false;
    taken[weightOf[c]] = true;
    byteOf[weightOf[c]] = static_cast<std::uint8_t>(c);
  }
  const Input in{info,
                 weights,
                 keys,
                 recnos,
                 len,
                 recnos.size(),
                 std::is_sorted(recnos.begin(), recnos.end()),
                 weightOf,
                 readBack ? &byteOf : nullptr,
                 workers};
  if (KeyList out; SortPacked(in, out)) return out;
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
