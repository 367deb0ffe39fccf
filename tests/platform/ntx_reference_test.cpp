// NTX files written by an independent xBase engine: every key and record
// number as its sidecar lists them, and our writer's file for the same keys
// holds the same pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/bytes/byte_order.h"
#include "platform/index/ntx.h"
#include "support/testsupport.h"

namespace ntx = platform::index::ntx;
using platform::index::TagData;

namespace {

struct SidecarKey {
  std::uint32_t recno;
  std::string value;  // "C:<hex>", "N:<number>" or "D:<yyyymmdd>" (without the readable text after it)
};

struct Sidecar {
  std::map<std::string, std::string> facts;  // TAG, KEY, FOR, KEYTYPE, KEYSIZE, UNIQUE, DESCENDING...
  std::vector<std::uint32_t> recnos;
  std::vector<SidecarKey> keys;
};

Sidecar ReadSidecar(const std::string& name) {
  std::ifstream in(testsupport::Fixture("harbour/ntx/" + name + ".expect.txt"));
  Sidecar sc;
  std::string line;
  enum { kFacts, kRecnos, kKeys, kRest } part = kFacts;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto tab = line.find('\t');
    std::string head = line.substr(0, tab), rest = tab == std::string::npos ? "" : line.substr(tab + 1);
    if (head == "END") { part = kRest; continue; }
    if (head == "RECNOS") { part = kRecnos; continue; }
    if (head == "KEYS") { part = kKeys; continue; }
    if (part == kRecnos) sc.recnos.push_back(static_cast<std::uint32_t>(std::stoul(head)));
    else if (part == kKeys) sc.keys.push_back({static_cast<std::uint32_t>(std::stoul(head)), rest.substr(0, rest.find('\t'))});
    else if (part == kFacts && !sc.facts.count(head)) sc.facts[head] = rest;
  }
  return sc;
}

std::string Hex(const std::uint8_t* p, int n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// One page's count and the items its slots point at (the rightmost slot's
// child only): the page as a reader sees it, whatever its slot order.
std::string PageAsRead(const std::string& file, std::size_t page, int keySize) {
  auto* p = reinterpret_cast<const std::uint8_t*>(file.data()) + page * ntx::kPageSize;
  int count = platform::bytes::Le16(p);
  std::ostringstream s;
  s << count << ':';
  for (int slot = 0; slot <= count; ++slot) {
    const std::uint8_t* item = p + platform::bytes::Le16(p + 2 + 2 * slot);
    s << Hex(item, 4) << ' ';
    if (slot < count) s << Hex(item + 4, 4) << ' ' << Hex(item + 8, keySize) << ';';
  }
  return s.str();
}

class NtxReference : public testing::TestWithParam<const char*> {};

TEST_P(NtxReference, ReadsEveryKeyTheSidecarLists) {
  const std::string name = GetParam();
  const Sidecar sc = ReadSidecar(name);
  const std::string file = testsupport::ReadFile(testsupport::Fixture("harbour/ntx/" + name));
  const char keyType = sc.facts.at("KEYTYPE")[0];

  const TagData tag = ntx::Parse(file, keyType);
  EXPECT_EQ(tag.info.name, sc.facts.at("TAG"));
  EXPECT_EQ(tag.info.keyExpr, sc.facts.at("KEY"));
  EXPECT_EQ(tag.info.forExpr, sc.facts.at("FOR"));
  EXPECT_EQ(tag.info.keyType, keyType);
  EXPECT_EQ(keyType == 'N' ? tag.info.textLen : tag.info.keyLen, std::stoi(sc.facts.at("KEYSIZE")));
  EXPECT_EQ(tag.info.unique, sc.facts.at("UNIQUE") == "T");
  EXPECT_EQ(tag.info.descending, sc.facts.at("DESCENDING") == "T");

  ASSERT_EQ(tag.keys.size(), sc.keys.size());
  EXPECT_EQ(tag.keys.recnos, sc.recnos);
  for (std::size_t i = 0; i < sc.keys.size(); ++i) {
    SCOPED_TRACE("key " + std::to_string(i));
    EXPECT_EQ(tag.keys.recnos[i], sc.keys[i].recno);
    const std::string& want = sc.keys[i].value;
    switch (want[0]) {
      case 'C': EXPECT_EQ("C:" + Hex(tag.keys.key(i), tag.info.keyLen), want); break;
      case 'N':
        EXPECT_EQ(platform::index::DecodeNumberKey(tag.keys.key(i)), std::strtod(want.c_str() + 2, nullptr));
        break;
      default: FAIL() << "unexpected key form " << want;
    }
  }
}

TEST_P(NtxReference, WritingItsKeysGivesTheSamePages) {
  const std::string name = GetParam();
  const std::string file = testsupport::ReadFile(testsupport::Fixture("harbour/ntx/" + name));
  const char keyType = ReadSidecar(name).facts.at("KEYTYPE")[0];
  const TagData tag = ntx::Parse(file, keyType);

  const std::string written = ntx::Serialize(tag);
  const TagData again = ntx::Parse(written, keyType);
  EXPECT_EQ(again.keys.keys, tag.keys.keys);
  EXPECT_EQ(again.keys.recnos, tag.keys.recnos);

  // The same header byte for byte, and every page holding the same items in
  // the same place. (The other engine leaves stale bytes in the unused slots
  // of the pages it rebalanced last; we write zeros there.)
  ASSERT_EQ(written.size(), file.size());
  EXPECT_EQ(written.substr(0, ntx::kPageSize), file.substr(0, ntx::kPageSize));
  const int keySize = platform::bytes::Le16(file, 14);
  for (std::size_t page = 1; page < file.size() / ntx::kPageSize; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    EXPECT_EQ(PageAsRead(written, page, keySize), PageAsRead(file, page, keySize));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, NtxReference,
                         testing::Values("lpp.ntx", "lpk.ntx", "dat.ntx", "fis.ntx", "naz.ntx", "nzr.ntx"),
                         [](const auto& info) { return std::string(info.param).substr(0, 3); });

TEST(NtxReference, WithoutAKeyTypeKeysComeBackAsStored) {
  const std::string file = testsupport::ReadFile(testsupport::Fixture("harbour/ntx/lpp.ntx"));
  const TagData tag = ntx::Parse(file);
  EXPECT_EQ(tag.info.keyType, 'C');
  EXPECT_EQ(tag.info.keyLen, 10);
  ASSERT_GT(tag.keys.size(), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tag.keys.key(0)), 10), "0000000001");
  EXPECT_EQ(ntx::ReadHeader(file).keyExpr, "lpp");
}

}  // namespace
