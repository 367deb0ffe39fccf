// Index keys as the engines keep them in memory, and the description of one
// index order (tag), shared by the NTX and CDX file formats and the orders of
// the work areas.
//
// In-memory key form, the same for every file format:
//   'C' character: the key's bytes, blank-padded to keyLen; compared by the
//       current collation's weights, byte by byte.
//   'N' numeric and 'D' date: 8 bytes, the IEEE double (for a date its Julian
//       day number; 0 for an empty date) made order-preserving: big-endian, the
//       sign bit flipped for values >= 0, all bits flipped for negative values;
//       compared with memcmp.
//   'L' logical: one byte 'T' or 'F'; compared with memcmp.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes/byte_order.h"
#include "platform/memory/default_init.h"

namespace platform::index {

// Keys an index writer gives a thread at least: an order of fewer keys a
// thread is written on fewer threads, down to one.
inline constexpr std::size_t kMinKeysPerThread = 8192;

struct TagInfo {
  std::string name;      // order name as stored (upper case in the files)
  std::string keyExpr;   // key expression text
  std::string forExpr;   // FOR condition text, empty when none
  char keyType = 'C';    // 'C', 'N', 'D' or 'L'
  int keyLen = 0;        // bytes of the in-memory key (8 for N and D)
  int textLen = 0;       // for N and D: the width of the key's text form where a
                         // format stores keys as text (NTX: str() width, 8 for dates)
  int textDec = 0;       // decimals of that text form
  bool unique = false;
  bool descending = false;
};

// Keys and record numbers, kept flat: key i is keys[i*keyLen .. +keyLen).
// A resize leaves the new keys and record numbers unwritten (they are made
// whole by whoever grows the list).
struct KeyList {
  int keyLen = 0;
  DefaultInitVector<std::uint8_t> keys;
  DefaultInitVector<std::uint32_t> recnos;

  std::size_t size() const { return recnos.size(); }
  const std::uint8_t* key(std::size_t i) const { return keys.data() + i * keyLen; }
  void push(const std::uint8_t* k, std::uint32_t recno) {
    keys.insert(keys.end(), k, k + keyLen);
    recnos.push_back(recno);
  }
  void reserve(std::size_t n) {
    keys.reserve(n * keyLen);
    recnos.reserve(n);
  }
};

struct TagData {
  TagInfo info;
  KeyList keys;  // in index order
};

// Order-preserving 8-byte form of a double, and back.
inline void EncodeNumberKey(double d, std::uint8_t* out) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  if (d == 0) bits = 0;  // -0 and 0 are the same key
  if (bits >> 63) bits = ~bits;
  else bits |= (std::uint64_t{1} << 63);
  bytes::PutBe64(out, bits);
}
inline double DecodeNumberKey(const std::uint8_t* in) {
  std::uint64_t bits = bytes::Be64(in);
  if (bits >> 63) bits &= ~(std::uint64_t{1} << 63);
  else bits = ~bits;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

}  // namespace platform::index
