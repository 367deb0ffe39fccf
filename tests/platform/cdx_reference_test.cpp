// CDX files written by another xBase engine: every tag's description, keys and
// record numbers as its sidecar lists them, and our own writing of what we read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/index/cdx.h"
#include "platform/value/value.h"
#include "support/testsupport.h"

namespace cdx = platform::index::cdx;
using platform::index::TagData;

namespace {

// What a sidecar says of one tag.
struct ExpectedTag {
  std::string name, key, forExpr;
  char keyType = 'C';
  int keySize = 0;
  bool unique = false, descending = false;
  std::size_t keyCount = 0;
  std::vector<std::uint32_t> recnos;      // RECNOS
  std::vector<std::uint32_t> keyRecnos;   // KEYS, record numbers
  std::vector<std::string> keys;          // KEYS, in-memory form
};

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream s(line);
  std::string part;
  while (std::getline(s, part, '\t')) parts.push_back(part);
  if (!line.empty() && line.back() == '\t') parts.emplace_back();
  return parts;
}

std::string MemoryKey(const std::string& value, int keySize) {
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

std::vector<ExpectedTag> ReadSidecar(const std::string& relative) {
  std::stringstream in(testsupport::ReadFile(testsupport::Fixture(relative)));
  std::vector<ExpectedTag> tags;
  std::string line;
  while (std::getline(in, line)) {
    const auto f = SplitTabs(line);
    if (f.empty()) continue;
    if (f[0] == "TAG") tags.emplace_back().name = f.at(1);
    if (tags.empty()) continue;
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
      while (std::getline(in, line) && line != "END") {
        const auto k = SplitTabs(line);
        t.keyRecnos.push_back(static_cast<std::uint32_t>(std::stoul(k.at(0))));
        t.keys.push_back(MemoryKey(k.at(1), t.keySize));
      }
    }
  }
  return tags;
}

void ExpectMatchesSidecar(const std::vector<TagData>& got, const std::vector<ExpectedTag>& want) {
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
    EXPECT_EQ(g.keys.recnos, w.recnos);
    ASSERT_EQ(w.keyRecnos.size(), w.keyCount);
    for (std::size_t i = 0; i < w.keyCount; ++i) {
      ASSERT_EQ(g.keys.recnos[i], w.keyRecnos[i]) << "entry " << i;
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(g.keys.key(i)), g.keys.keyLen), w.keys[i])
          << "entry " << i;
    }
  }
}

cdx::KeyTypeOf TypesFrom(const std::vector<ExpectedTag>& want) {
  return [&want](const platform::index::TagInfo& info) {
    for (const ExpectedTag& w : want)
      if (w.name == info.name) return w.keyType;
    return '\0';
  };
}

struct Reference {
  const char* file;
};

class CdxReference : public testing::TestWithParam<Reference> {};

TEST_P(CdxReference, ReadsEveryTagAsTheSidecarLists) {
  const std::string file = GetParam().file;
  const std::string bytes = testsupport::ReadFile(testsupport::Fixture(file));
  const auto want = ReadSidecar(file + ".expect.txt");
  ASSERT_FALSE(want.empty());

  ExpectMatchesSidecar(cdx::Parse(bytes, TypesFrom(want)), want);

  const auto infos = cdx::ParseTags(bytes);
  ASSERT_EQ(infos.size(), want.size());
  for (std::size_t t = 0; t < want.size(); ++t) {
    EXPECT_EQ(infos[t].name, want[t].name);
    EXPECT_EQ(infos[t].keyExpr, want[t].key);
    EXPECT_EQ(infos[t].forExpr, want[t].forExpr);
  }
}

TEST_P(CdxReference, WhatWeWriteFromItReadsBackTheSame) {
  const std::string file = GetParam().file;
  const auto want = ReadSidecar(file + ".expect.txt");
  const auto parsed = cdx::Parse(testsupport::ReadFile(testsupport::Fixture(file)), TypesFrom(want));
  const std::string written = cdx::Serialize(parsed);
  ExpectMatchesSidecar(cdx::Parse(written, TypesFrom(want)), want);
}

INSTANTIATE_TEST_SUITE_P(Files, CdxReference,
                         testing::Values(Reference{"harbour/vp_cdx/v_p.cdx"}, Reference{"harbour/ksdok_cdx/ks_dok.cdx"},
                                         Reference{"harbour/collation/col_c16.cdx"},
                                         Reference{"harbour/collation/col_pl852.cdx"}));

// Without key types the reader takes 8-byte keys as numbers: right for every
// tag of these files, whose 8-byte keys are all numeric.
TEST(CdxReferenceTypes, EightByteKeysAreTakenAsNumbersWhenNoTypeIsGiven) {
  const std::string file = "harbour/ksdok_cdx/ks_dok.cdx";
  ExpectMatchesSidecar(cdx::Parse(testsupport::ReadFile(testsupport::Fixture(file))),
                       ReadSidecar(file + ".expect.txt"));
}

// Files built in one go: our writer lays out the nodes as that engine does,
// so the only bytes that differ are the engine's own mark in the file header.
class CdxReferenceBytes : public testing::TestWithParam<Reference> {};

TEST_P(CdxReferenceBytes, RewritingABulkBuiltFileGivesItsBytes) {
  const std::string original = testsupport::ReadFile(testsupport::Fixture(GetParam().file));
  const std::string written = cdx::Serialize(cdx::Parse(original));
  ASSERT_EQ(written.size(), original.size());
  std::vector<std::size_t> differ;
  for (std::size_t i = 0; i < original.size(); ++i)
    if (written[i] != original[i]) differ.push_back(i);
  EXPECT_EQ(differ, (std::vector<std::size_t>{20, 21, 22, 23}));
}

INSTANTIATE_TEST_SUITE_P(BulkBuilt, CdxReferenceBytes,
                         testing::Values(Reference{"harbour/vp_cdx/v_p.cdx"}, Reference{"harbour/collation/col_c16.cdx"},
                                         Reference{"harbour/collation/col_pl852.cdx"}));

}  // namespace
