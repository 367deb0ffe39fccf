// Damaged CDX files are refused with FormatError, never read past their end;
// what a work area accepts of a damaged file gives its keys in order and only
// records of the table.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "helpers/read_index.h"
#include "support/forwarding_vfs.h"
#include "support/memory_file_vfs.h"
#include "platform/bytes/byte_order.h"
#include "platform/index/cdx.h"

namespace cdx = platform::index::cdx;
using platform::index::TagData;

namespace {

using platform::bytes::Be32;
using platform::bytes::Le32;
using platform::bytes::PutBe32;
using platform::bytes::PutLe16;
using platform::bytes::PutLe32;

// A numeric tag of 5000 keys (three levels: root, two interior nodes, leaves)
// and a character tag of 30-byte keys.
std::string SampleFile(int numbers = 5000, int names = 300) {
  std::vector<TagData> tags(2);
  tags[0].info = {"LPP", "lpp", "", 'N', 8, 0, 0, false, false};
  tags[0].keys.keyLen = 8;
  for (int i = 1; i <= numbers; ++i) {
    std::uint8_t k[8];
    platform::index::EncodeNumberKey(i / 2, k);
    tags[0].keys.push(k, static_cast<std::uint32_t>(i));
  }
  tags[1].info = {"NAZ", "nazwa", "", 'C', 30, 0, 0, false, false};
  tags[1].keys.keyLen = 30;
  for (int i = 1; i <= names; ++i) {
    std::string k = "Firma " + std::to_string(1000 + i);
    k.resize(30, ' ');
    tags[1].keys.push(reinterpret_cast<const std::uint8_t*>(k.data()), static_cast<std::uint32_t>(i));
  }
  return cdx::Serialize(tags);
}

constexpr std::size_t kTag = 0x600;     // the first tag's header
constexpr std::size_t kLeaf = 0xA00;    // its first leaf
constexpr std::size_t kDirLeaf = 0x400;

std::uint32_t Root(const std::string& f) { return Le32(f, kTag); }
// Where the child pointer of entry i of an interior node of 8-byte keys lies.
std::size_t Child(std::uint32_t node, int i) { return node + 12 + i * 16 + 12; }

TEST(CdxDamage, EachKindOfDamageIsRefused) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
  };
  const std::vector<Case> cases = {
      {"shorter than a header", [](std::string& f) { f.resize(1000); }},
      {"cut after the headers", [](std::string& f) { f.resize(0x1400); }},
      {"root off a node boundary", [](std::string& f) { PutLe32(f, kTag, Root(f) + 1); }},
      {"root past the end", [](std::string& f) { PutLe32(f, kTag, static_cast<std::uint32_t>(f.size())); }},
      {"root at the file header", [](std::string& f) { PutLe32(f, kTag, 0); }},
      {"directory root at a tag header", [](std::string& f) { PutLe32(f, 0, kTag); }},
      {"child pointing back at the root", [](std::string& f) { PutBe32(f, Child(Root(f), 0), Root(f)); }},
      {"two children the same", [](std::string& f) { PutBe32(f, Child(Root(f), 1), Be32(f, Child(Root(f), 0))); }},
      {"child pointing at a tag header", [](std::string& f) { PutBe32(f, Child(Root(f), 1), Le32(f, 0x400 + 24) & 0xFFFF); }},
      {"leaf reached twice", [](std::string& f) { PutBe32(f, Child(Root(f), 1), kLeaf); }},
      {"leaves at different depths", [](std::string& f) { PutLe16(f, Be32(f, Child(Root(f), 1)), 0x02); }},
      {"interior node without keys", [](std::string& f) { PutLe16(f, Root(f) + 2, 0); }},
      {"interior key count beyond a node", [](std::string& f) { PutLe16(f, Root(f) + 2, 32); }},
      {"leaf key count beyond a node", [](std::string& f) { PutLe16(f, kLeaf + 2, 0xFFFF); }},
      {"leaf keys overflowing into the entries", [](std::string& f) { PutLe16(f, kLeaf + 2, 160); }},
      {"leaf that is its own right sibling", [](std::string& f) { PutLe32(f, kLeaf + 8, kLeaf); }},
      {"leaf chain skipping a leaf", [](std::string& f) { PutLe32(f, kLeaf + 8, kLeaf + 0x400); }},
      {"first leaf with a left sibling", [](std::string& f) { PutLe32(f, kLeaf + 4, kLeaf + 0x200); }},
      {"bad node attributes", [](std::string& f) { PutLe16(f, kLeaf, 0x12); }},
      {"entries of 0 bytes", [](std::string& f) { f[kLeaf + 23] = 0; }},
      {"entries of 9 bytes", [](std::string& f) { f[kLeaf + 23] = 9; }},
      {"no record number bits", [](std::string& f) { f[kLeaf + 20] = 0; PutLe32(f, kLeaf + 14, 0); }},
      {"record number bits over 32", [](std::string& f) { f[kLeaf + 20] = 40; }},
      {"widths beyond the entry", [](std::string& f) { f[kLeaf + 21] = 8; f[kLeaf + 18] = static_cast<char>(0xFF); }},
      {"mask not matching its width", [](std::string& f) { f[kLeaf + 18] = 0x1F; }},
      {"first key with duplicates", [](std::string& f) { f[kLeaf + 24 + 2] = static_cast<char>(f[kLeaf + 24 + 2] | 0x01); }},
      {"duplicates and trail beyond the key", [](std::string& f) { f[kLeaf + 24 + 2] = static_cast<char>(0xF0); }},
      {"record number 0", [](std::string& f) { f[kLeaf + 24] = 0; f[kLeaf + 25] = 0; }},
      {"expression outside its area", [](std::string& f) { PutLe16(f, kTag + 508, 500); PutLe16(f, kTag + 510, 100); }},
      {"tag without a key expression", [](std::string& f) { PutLe16(f, kTag + 510, 0); }},
      {"tag that is not compact", [](std::string& f) { f[kTag + 14] = 0x40; }},
      {"directory that is not compound", [](std::string& f) { f[14] = 0x20; }},
      {"order flag 2", [](std::string& f) { PutLe16(f, kTag + 502, 2); }},
      {"key length 0", [](std::string& f) { PutLe16(f, kTag + 12, 0); }},
      {"key length 241", [](std::string& f) { PutLe16(f, kTag + 12, 241); }},
      {"node size 1024", [](std::string& f) { PutLe16(f, kTag + 18, 1024); }},
      {"tag header off a node boundary", [](std::string& f) { f[kDirLeaf + 24] = 0x01; }},
      {"tag without a name", [](std::string& f) { f[kDirLeaf + 24 + 2] = static_cast<char>(0xA0); }},
  };
  const std::string good = SampleFile();
  ASSERT_NO_THROW(cdx::Parse(good));
  ASSERT_EQ(Root(good) & 0x1FF, 0u);
  ASSERT_EQ(good[Root(good)] & 0x02, 0) << "the sample's root must be an interior node";
  ASSERT_EQ(good[Be32(good, Child(Root(good), 0))] & 0x02, 0) << "and its children too";
  for (const Case& c : cases) {
    std::string file = good;
    c.spoil(file);
    EXPECT_THROW(cdx::Parse(file), cdx::FormatError) << c.what;
  }
}

TEST(CdxDamage, TheTagListIsCheckedWithoutReadingKeys) {
  std::string file = SampleFile();
  PutLe16(file, kLeaf + 2, 0xFFFF);
  EXPECT_EQ(cdx::ParseTags(file).size(), 2u);
  PutLe16(file, kTag + 510, 0);
  EXPECT_THROW(cdx::ParseTags(file), cdx::FormatError);
}

// Pages that read well can still hold keys out of order or record numbers
// past the table's end: the work area's read refuses them.
TEST(CdxDamage, KeysOutOfOrderOrPastTheTableAreRefused) {
  testsupport::TempDir dir;
  auto letters = [](std::vector<std::pair<char, std::uint32_t>> entries, bool descending = false) {
    return cdx::Serialize({dbftest::LetterTag(entries, descending)});
  };
  dbftest::ExpectReadOutcomes(
      dir / "t.cdx", platform::dbe::IndexFormat::Cdx, 4,
      {
          {"keys in order", letters({{'A', 1}, {'B', 2}, {'B', 3}, {'C', 4}}), true},
          {"descending keys", letters({{'C', 4}, {'B', 3}, {'B', 2}, {'A', 1}}, true), true},
          {"a key before the one it follows", letters({{'A', 1}, {'C', 2}, {'B', 3}, {'D', 4}}), false},
          {"an ascending run in a descending tag", letters({{'A', 1}, {'B', 2}}, true), false},
          {"a record past the table", letters({{'A', 1}, {'B', 2}, {'C', 5}}), false},
      });
}

// Any single byte changed anywhere: the work area refuses the file or gets
// every tag's keys in order, each for a record of the table, and never reads
// outside the file (the sanitizer builds watch that). The variants are served
// from memory through the file back end; one is read from disk as well, to
// show that the two reads agree.
TEST(CdxDamage, AnyChangedByteIsReadOrRefused) {
  testsupport::TempDir dir;
  const std::string good = SampleFile(1200, 120);
  const auto cdxFormat = platform::dbe::IndexFormat::Cdx;
  const std::string path = (dir / "t.cdx").string();
  vfstest::MemoryFileVfs memory(platform::fs::CurrentVfs(), path, good);
  std::vector<TagData> tags;
  {
    // A byte of the first leaf's entries changed, read from disk and from
    // memory: the same outcome, the same keys.
    std::string onDisk = good;
    onDisk[kLeaf + 24 + 3] = static_cast<char>(0xFF);
    std::vector<TagData> fromDisk;
    const bool diskOk = dbftest::ReadAsWorkArea(dir / "t.cdx", onDisk, cdxFormat, 0, 1200, fromDisk);
    vfstest::ScopedVfs installed(memory);
    memory.bytes = onDisk;
    EXPECT_EQ(dbftest::ReadFileAsWorkArea(path, cdxFormat, 0, 1200, tags), diskOk);
    ASSERT_EQ(tags.size(), fromDisk.size());
    for (std::size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(tags[i].keys.keys, fromDisk[i].keys.keys);
    memory.bytes = good;
    ASSERT_TRUE(dbftest::ReadFileAsWorkArea(path, cdxFormat, 0, 1200, tags)) << "the sample reads from memory";
  }
  std::filesystem::remove(dir / "t.cdx");  // from here on only the bytes in memory are read
  vfstest::ScopedVfs installed(memory);
  std::size_t accepted = 0, refused = 0;
  for (std::size_t at = 0; at < good.size(); ++at) {
    const auto original = static_cast<unsigned char>(good[at]);
    for (unsigned value : {0x00u, 0xFFu, original ^ 0x01u, original ^ 0x80u}) {
      memory.bytes[at] = static_cast<char>(value);
      const bool ok = dbftest::ReadFileAsWorkArea(path, cdxFormat, 0, 1200, tags);
      memory.bytes[at] = good[at];
      ++(ok ? accepted : refused);
      if (!ok) continue;
      for (const auto& tag : tags) {
        dbftest::ExpectSoundOrder(tag, 1200, "byte " + std::to_string(at) + " = " + std::to_string(value));
        if (HasFatalFailure()) return;
      }
    }
  }
  // Both outcomes occur: the loop read the variants, not a missing file.
  EXPECT_GT(accepted, 0u);
  EXPECT_GT(refused, 0u);
}

}  // namespace
