// Reading the `.cdx.expect.txt` files that describe the reference compound
// indexes as another engine reads them, and comparing what our reader gives
// with them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/index/cdx.h"
#include "platform/value/value.h"
#include "support/testsupport.h"

namespace dbftest {

namespace cdx = platform::index::cdx;
using platform::index::TagData;

// What a sidecar says of one tag.
struct ExpectedTag {
  std::string name, key, forExpr;
  char keyType = 'C';
  // Must be known before the KEYS lines are read, because character keys are padded to it.
  int keySize = 0;
  bool unique = false, descending = false;
  // Stated by the sidecar on its own, so the lists read from it are checked against this number
  // too.
  std::size_t keyCount = 0;
  std::vector<std::uint32_t> recnos;      // RECNOS (not in every sidecar)
  std::vector<std::uint32_t> keyRecnos;   // KEYS, record numbers
  std::vector<std::string> keys;          // KEYS, in-memory form
};

// getline yields no field after a final tab, so an empty last one is added by hand: "FOR" and a
// tab gives "FOR" and "", not "FOR" alone. An empty line gives no fields.
inline std::vector<std::string> CdxSplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream s(line);
  std::string part;
  while (std::getline(s, part, '\t')) parts.push_back(part);
  if (!line.empty() && line.back() == '\t') parts.emplace_back();
  return parts;
}

// Turns a sidecar value into the bytes the reader keeps in memory. Character keys are hex pairs,
// padded with blanks or cut to keySize: "C:4142" with size 4 becomes "AB" and two blanks. Numbers
// and dates become 8 bytes whatever keySize says, a date by way of its Julian day.
inline std::string MemoryKey(const std::string& value, int keySize) {
  std::string key;
  if (value.rfind("C:", 0) == 0) {
    for (std::size_t i = 2; i + 1 < value.size(); i += 2)
      key += static_cast<char>(std::stoi(value.substr(i, 2), nullptr, 16));
    key.resize(static_cast<std::size_t>(keySize), ' ');
    return key;
  }
  double d = 0;
  if (value.rfind("N:", 0) == 0) d = std::strtod(value.c_str() + 2, nullptr);
  else if (value.rfind("D:", 0) == 0) d = platform::Date::FromDtos(value.substr(2)).julian;
  else ADD_FAILURE() << "unknown key value " << value;
  key.resize(8);
  platform::index::EncodeNumberKey(d, reinterpret_cast<std::uint8_t*>(key.data()));
  return key;
}

inline std::vector<ExpectedTag> ReadCdxSidecar(const std::string& relative) {
  std::stringstream in(testsupport::ReadFile(testsupport::Fixture(relative)));
  std::vector<ExpectedTag> tags;
  std::string line;
  while (std::getline(in, line)) {
    const auto f = CdxSplitTabs(line);
    if (f.empty()) continue;
    if (f[0] == "TAG") tags.emplace_back().name = f.at(1);
    // Lines before the first TAG belong to no tag and are passed over.
    if (tags.empty()) continue;
    // Taken only after a new tag may have been added, since growing the vector would leave an
    // earlier reference dangling.
    ExpectedTag& t = tags.back();
    const std::string value = f.size() > 1 ? f[1] : "";
    if (f[0] == "KEY") t.key = value;
    else if (f[0] == "FOR") t.forExpr = value;
    else if (f[0] == "KEYTYPE") t.keyType = value.at(0);
    else if (f[0] == "KEYSIZE") t.keySize = std::stoi(value);
    else if (f[0] == "UNIQUE") t.unique = value == "T";
    else if (f[0] == "DESCENDING") t.descending = value == "T";
    else if (f[0] == "KEYCOUNT") t.keyCount = std::stoul(value);
    else if (f[0] == "RECNOS") {
      while (std::getline(in, line) && line != "END") t.recnos.push_back(static_cast<std::uint32_t>(std::stoul(line)));
    } else if (f[0] == "KEYS") {
      // Reads on from the same stream up to END, so the outer loop does not see the entries as
      // lines of their own.
      while (std::getline(in, line) && line != "END") {
        const auto k = CdxSplitTabs(line);
        t.keyRecnos.push_back(static_cast<std::uint32_t>(std::stoul(k.at(0))));
        t.keys.push_back(MemoryKey(k.at(1), t.keySize));
      }
    }
  }
  return tags;
}

// Tags are compared by position, so their order counts as well. A failed ASSERT leaves only this
// function; the calling test goes on.
inline void ExpectMatchesSidecar(const std::vector<TagData>& got, const std::vector<ExpectedTag>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t t = 0; t < want.size(); ++t) {
    const TagData& g = got[t];
    const ExpectedTag& w = want[t];
    SCOPED_TRACE("tag " + w.name);
    EXPECT_EQ(g.info.name, w.name);
    EXPECT_EQ(g.info.keyExpr, w.key);
    EXPECT_EQ(g.info.forExpr, w.forExpr);
    EXPECT_EQ(g.info.keyType, w.keyType);
    EXPECT_EQ(g.info.keyLen, w.keySize);
    EXPECT_EQ(g.info.unique, w.unique);
    EXPECT_EQ(g.info.descending, w.descending);
    ASSERT_EQ(g.keys.size(), w.keyCount);
    if (!w.recnos.empty()) {
      EXPECT_EQ(g.keys.recnos, w.recnos);
    }
    // With the count check above, this keeps the indexing below within both record number lists.
    ASSERT_EQ(w.keyRecnos.size(), w.keyCount);
    for (std::size_t i = 0; i < w.keyCount; ++i) {
      ASSERT_EQ(g.keys.recnos[i], w.keyRecnos[i]) << "entry " << i;
      // Built with an explicit length, because encoded number keys may contain zero bytes.
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(g.keys.key(i)), g.keys.keyLen), w.keys[i])
          << "entry " << i;
    }
  }
}

// The returned function refers to want without copying it, so the vector must outlive it. A tag
// the sidecar does not name gets '\0' as its type.
inline cdx::KeyTypeOf TypesFrom(const std::vector<ExpectedTag>& want) {
  return [&want](const platform::index::TagInfo& info) {
    for (const ExpectedTag& w : want)
      if (w.name == info.name) return w.keyType;
    return '\0';
  };
}

}  // namespace dbftest
