// Keys for the tests of the index writers: made by a small deterministic
// generator (the same on every host, so that a file's bytes can be pinned by
// their hash), of every key kind, in index order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/index/keylist.h"

namespace index_test {

struct Lcg {
  std::uint64_t s;
  std::uint32_t Next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(s >> 33);
  }
};

inline std::uint64_t Fnv(const std::string& bytes) {
  std::uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
  return h;
}

enum class Kind { Text, LongText, Number, Date, Logical };

// `count` keys of one kind for a tag of `info` (its key length, unique and
// descending flags), in index order: by their bytes, equal keys by record
// number; reversed for a descending tag; one entry a key for a unique tag.
// Texts share prefixes of varying length and end in blanks of varying
// length; numbers repeat and end in zero bytes; record numbers are spread
// `recnoStep` apart.
inline platform::index::TagData MakeTag(const platform::index::TagInfo& info, Kind kind, std::size_t count,
                                        std::uint32_t recnoStep = 1) {
  platform::index::TagData tag;
  tag.info = info;
  const auto len = static_cast<std::size_t>(info.keyLen);
  Lcg rng{count * 31 + static_cast<std::uint64_t>(kind)};
  struct Entry {
    std::string key;
    std::uint32_t recno;
  };
  std::vector<Entry> entries(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string key(len, ' ');
    const std::uint32_t r = rng.Next();
    auto* bytes = reinterpret_cast<std::uint8_t*>(key.data());
    switch (kind) {
      case Kind::Text:
      case Kind::LongText: {
        const std::size_t used = 1 + r % len;
        for (std::size_t b = 0; b < used; ++b) key[b] = static_cast<char>('A' + (b < 3 ? (r >> (4 * b)) % 4 : rng.Next() % 26));
        break;
      }
      case Kind::Number: platform::index::EncodeNumberKey(static_cast<double>(r % 5000) * (r % 3 ? 1 : -0.5), bytes); break;
      case Kind::Date: platform::index::EncodeNumberKey(2460000.0 + r % 2000, bytes); break;
      case Kind::Logical: key[0] = r % 2 ? 'T' : 'F'; break;
    }
    entries[i] = {key, static_cast<std::uint32_t>(1 + i * recnoStep)};
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.key != b.key ? a.key < b.key : a.recno < b.recno; });
  if (info.unique)
    entries.erase(std::unique(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key == b.key; }),
                  entries.end());
  if (info.descending) std::reverse(entries.begin(), entries.end());
  tag.keys.keyLen = info.keyLen;
  for (const Entry& e : entries) tag.keys.push(reinterpret_cast<const std::uint8_t*>(e.key.data()), e.recno);
  return tag;
}

// The tag with its first `count` keys only.
inline platform::index::TagData Prefix(const platform::index::TagData& all, std::size_t count) {
  platform::index::TagData tag = all;
  tag.keys.keys.resize(count * static_cast<std::size_t>(tag.keys.keyLen));
  tag.keys.recnos.resize(count);
  return tag;
}

}  // namespace index_test
