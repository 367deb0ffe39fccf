// An index order kept in memory: its description and its keys with their
// record numbers, sorted in navigation order. Orders are built by sorting the
// keys of every record, and read from or written to the index files by the
// file formats (ntx, cdx) in the same in-memory key form (keylist.h).
//
// Navigation order: ascending by key (character keys by the current
// collation's weights, the others byte by byte), equal keys in record-number
// order; a descending order is the exact reverse of that (equal keys then come
// highest record number first, as other xBase engines keep them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/collation/collation.h"
#include "platform/index/keylist.h"

namespace platform {
class Workers;
}

namespace platform::index {

// Compares n bytes of two keys of the given type in ascending sense: character
// keys by the weights (codes of equal weight compare equal), the others byte
// by byte. Answers <0, 0 or >0.
int CompareKeys(char keyType, const Weights& weights, const std::uint8_t* a, const std::uint8_t* b,
                std::size_t n);

// Sorts the keys of the records into navigation order. `keys` holds one key of
// info.keyLen bytes for each record number of `recnos`, in that order. A unique
// order keeps only the first record (lowest record number) of each key.
// With workers the sort of keys that pack into a number is shared out over
// their threads; the keys come out the same.
KeyList SortKeys(const TagInfo& info, DefaultInitVector<std::uint8_t> keys, DefaultInitVector<std::uint32_t> recnos,
                 Workers* workers = nullptr);

// What is wrong with keys read from an index file, empty when nothing is: a key
// out of navigation order (by the current collation) or a record number
// outside 1..recCount. A damaged file can hold either while its pages read well.
std::string CheckReadKeys(const TagData& tag, std::uint32_t recCount);

class Order {
 public:
  Order() = default;
  // The keys must already be in navigation order.
  Order(TagInfo info, KeyList keys);

  explicit Order(TagData data);

  const TagInfo& Info() const { return data_.info; }
  const KeyList& Keys() const { return data_.keys; }
  // Description and keys together, as the file formats take them.
  const TagData& Data() const { return data_; }
  // For handing the keys to a file format without copying them; the keys must
  // be left in navigation order.
  TagData& MutableData() { return data_; }
  // Replaces the keys (already in navigation order).
  void SetKeys(KeyList keys);
  std::size_t size() const { return data_.keys.size(); }
  std::uint32_t RecNoAt(std::size_t pos) const { return data_.keys.recnos[pos]; }
  const std::uint8_t* KeyAt(std::size_t pos) const { return data_.keys.key(pos); }

  // Seeking a key of len bytes (a character key may be shorter than the
  // order's keys: it then matches every key it begins; a longer one is cut).
  // The first position whose key comes at or after the sought one in
  // navigation order; size() when there is none.
  std::size_t LowerBound(const std::uint8_t* key, std::size_t len) const;
  // The first position whose key comes after every key the sought one matches.
  std::size_t UpperBound(const std::uint8_t* key, std::size_t len) const;
  // True when the key at pos begins with the sought key.
  bool Matches(std::size_t pos, const std::uint8_t* key, std::size_t len) const;

  // The position of the record with this key (its entry, or the first entry
  // after the place it would take); size() past the last.
  std::size_t Locate(const std::uint8_t* key, std::uint32_t recno) const;

 private:
  // Navigation-order comparison of the stored key at pos with the sought one.
  int CompareAt(std::size_t pos, const std::uint8_t* key, std::size_t len) const;

  TagData data_;
};

}  // namespace platform::index
