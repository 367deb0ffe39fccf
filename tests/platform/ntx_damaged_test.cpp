// Damaged NTX files are refused with FormatError, never read past their end
// or walked in circles; what a work area accepts of a damaged file gives its
// keys in order and only records of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "helpers/read_index.h"
#include "platform/bytes/byte_order.h"
#include "platform/index/ntx.h"
#include "support/testsupport.h"

namespace ntx = platform::index::ntx;
using platform::index::TagData;

namespace {

using platform::bytes::PutLe16;
using platform::bytes::PutLe32;

// Three 256-byte keys: leaves at 1024 ([A]) and 2048 ([C]) under the root at
// 3072 ([B]); items start at byte 8 of a page, 264 bytes each.
std::string SmallTree() {
  TagData tag;
  tag.info.keyType = 'C';
  tag.info.keyLen = 256;
  tag.keys.keyLen = 256;
  for (char letter : {'A', 'B', 'C'}) {
    std::string k(256, ' ');
    k[0] = letter;
    tag.keys.push(reinterpret_cast<const std::uint8_t*>(k.data()), static_cast<std::uint32_t>(letter));
  }
  return ntx::Serialize(tag);
}

TEST(NtxDamaged, RefusesBrokenStructure) {
  const std::string good = SmallTree();
  ASSERT_EQ(ntx::Parse(good, 'C').keys.size(), 3u);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  const std::vector<Case> cases = {
      {"shorter than a header", [](std::string& f) { f.resize(1000); }},
      {"root page cut off", [](std::string& f) { f.resize(3072 + 512); }},
      {"no signature", [](std::string& f) { PutLe16(f, 0, 0); }},
      {"several orders in one file", [](std::string& f) { PutLe16(f, 0, 0x8006); }},
      {"offsets counted in pages", [](std::string& f) { PutLe16(f, 0, 0x0086); }},
      {"root inside a page", [](std::string& f) { PutLe32(f, 4, 3000); }},
      {"root in the header", [](std::string& f) { PutLe32(f, 4, 0); }},
      {"key size 0", [](std::string& f) { PutLe16(f, 14, 0); }},
      {"item size not key size + 8", [](std::string& f) { PutLe16(f, 12, 250); }},
      {"more items a page than fit", [](std::string& f) { PutLe16(f, 18, 3); }},
      {"more items than a page holds", [](std::string& f) { PutLe16(f, 3072, 3); }},
      {"item beyond its page", [](std::string& f) { PutLe16(f, 3072 + 2, 1000); }},
      {"item over the slot table", [](std::string& f) { PutLe16(f, 3072 + 2, 2); }},
      {"child beyond the end", [](std::string& f) { PutLe32(f, 3072 + 8, 8192); }},
      {"child inside a page", [](std::string& f) { PutLe32(f, 3072 + 8, 1500); }},
      {"page that is its own child", [](std::string& f) { PutLe32(f, 3072 + 8, 3072); }},
      {"page reached twice", [](std::string& f) { PutLe32(f, 3072 + 8 + 264, 1024); }},
      {"leaf with a child", [](std::string& f) { PutLe32(f, 1024 + 8 + 264, 2048); }},
      {"record number 0", [](std::string& f) { PutLe32(f, 2048 + 8 + 4, 0); }},
  };
  for (const Case& c : cases) {
    std::string file = good;
    c.damage(file);
    EXPECT_THROW(ntx::Parse(file, 'C'), ntx::FormatError) << c.what;
  }
}

TEST(NtxDamaged, RefusesKeysThatAreNotOfTheOrdersType) {
  const std::string letters = SmallTree();
  EXPECT_THROW(ntx::Parse(letters, 'N'), ntx::FormatError);
  EXPECT_THROW(ntx::Parse(letters, 'D'), ntx::FormatError);  // a date key is 8 bytes
  // A numeric order: not 8-byte date keys, and a garbled number is refused.
  const std::string numbers = testsupport::ReadFile(testsupport::Fixture("harbour/ntx/lpp.ntx"));
  EXPECT_THROW(ntx::Parse(numbers, 'D'), ntx::FormatError);  // key size 10
  EXPECT_NO_THROW(ntx::Parse(numbers, 'N'));
  std::string garbled = numbers;
  garbled[1024 + 104 + 8 + 3] = 'x';  // the first key of the first leaf
  EXPECT_THROW(ntx::Parse(garbled, 'N'), ntx::FormatError);
}

// Pages that read well can still hold keys out of order or record numbers
// past the table's end: the work area's read refuses them.
TEST(NtxDamaged, KeysOutOfOrderOrPastTheTableAreRefused) {
  testsupport::TempDir dir;
  auto letters = [](std::vector<std::pair<char, std::uint32_t>> entries) {
    return ntx::Serialize(dbftest::LetterTag(entries));
  };
  dbftest::ExpectReadOutcomes(
      dir / "t.ntx", platform::dbe::IndexFormat::Ntx, 4,
      {
          {"keys in order", letters({{'A', 1}, {'B', 2}, {'B', 3}, {'C', 4}}), true},
          {"equal keys in any record order", letters({{'A', 1}, {'B', 3}, {'B', 2}, {'C', 4}}), true},
          {"a key before the one it follows", letters({{'A', 1}, {'C', 2}, {'B', 3}, {'D', 4}}), false},
          {"a record past the table", letters({{'A', 1}, {'B', 2}, {'C', 5}}), false},
      });
}

// Random damage to a file of three levels: whatever the bytes, the work area
// refuses the file or gets its keys in order, each for a record of the table
// (run under the sanitizers in CI).
TEST(NtxDamaged, RandomDamageIsReadOrRefusedSafely) {
  testsupport::TempDir dir;
  constexpr std::uint32_t kRecords = 3000;
  TagData tag;
  tag.info.keyType = 'N';
  tag.info.keyLen = 8;
  tag.info.textLen = 10;
  tag.keys.keyLen = 8;
  std::uint8_t key[8];
  for (std::uint32_t i = 1; i <= kRecords; ++i) {
    platform::index::EncodeNumberKey(static_cast<double>(i / 3), key);
    tag.keys.push(key, i);
  }
  const std::string good = ntx::Serialize(tag);
  std::mt19937 random(3);
  std::uniform_int_distribution<std::size_t> where(0, good.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255), hits(1, 4);
  for (int round = 0; round < 3000; ++round) {
    std::string file = good;
    for (int h = hits(random); h > 0; --h) {
      // Aim half the damage at the header and the slot tables, where it matters most.
      std::size_t at = where(random);
      if (round % 2 == 0) at = (at / 1024) * 1024 + at % 128;
      file[at] = static_cast<char>(byte(random));
    }
    if (round % 7 == 0) file.resize(where(random));
    std::vector<TagData> read;
    if (!dbftest::ReadAsWorkArea(dir / "t.ntx", file, platform::dbe::IndexFormat::Ntx, 'N', kRecords, read))
      continue;
    ASSERT_EQ(read.size(), 1u);
    dbftest::ExpectSoundOrder(read[0], kRecords, "round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
