// The bytes of small NTX files we write, worked out by hand from the format:
// the header fields, a leaf page, and a two-level tree whose last leaf took
// keys from its neighbour.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/bytes/byte_order.h"
#include "platform/index/ntx.h"

namespace ntx = platform::index::ntx;
using platform::index::TagData;

namespace {

void Put(std::string& file, std::size_t at, std::string_view bytes) { file.replace(at, bytes.size(), bytes); }
using platform::bytes::PutLe16;
using platform::bytes::PutLe32;

// The first difference, for a readable failure.
std::string FirstDifference(const std::string& got, const std::string& want) {
  if (got.size() != want.size()) return "size " + std::to_string(got.size()) + " instead of " + std::to_string(want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return "byte " + std::to_string(i) + " is " + std::to_string(static_cast<unsigned char>(got[i])) +
             " instead of " + std::to_string(static_cast<unsigned char>(want[i]));
  return "";
}

TEST(NtxLayout, NumericOrderOfThreeKeys) {
  TagData tag;
  tag.info.name = "lpp";
  tag.info.keyExpr = "lpp";
  tag.info.keyType = 'N';
  tag.info.keyLen = 8;
  tag.info.textLen = 6;
  tag.info.textDec = 2;
  tag.keys.keyLen = 8;
  std::uint8_t key[8];
  for (auto [value, recno] : {std::pair{-1.5, 3u}, {0.0, 1u}, {2.25, 2u}}) {
    platform::index::EncodeNumberKey(value, key);
    tag.keys.push(key, recno);
  }

  std::string want(2 * 1024, '\0');
  PutLe16(want, 0, 6);       // signature
  PutLe16(want, 2, 1);       // version
  PutLe32(want, 4, 1024);    // root: the first page after the header
  PutLe32(want, 8, 0);       // no free pages
  PutLe16(want, 12, 14);     // item: child, record number, 6 bytes of key
  PutLe16(want, 14, 6);      // key size: the width of str(lpp,6,2)
  PutLe16(want, 16, 2);      // decimals
  PutLe16(want, 18, 62);     // (1022 / (14+2)) - 1 = 62 items a page
  PutLe16(want, 20, 31);     // half of them
  Put(want, 22, "lpp");    // key expression
  Put(want, 538, "LPP");   // order name
  // The leaf: 3 items, then 63 slots, items from 2 + 63*2 = 128 on.
  PutLe16(want, 1024, 3);
  for (unsigned slot = 0; slot <= 62; ++slot) PutLe16(want, 1024 + 2 + 2 * slot, 128 + 14 * slot);
  PutLe32(want, 1024 + 128 + 4, 3);
  Put(want, 1024 + 128 + 8, ",,+.',");  // -1.50: "001.50" with each digit d as 44-d
  PutLe32(want, 1024 + 142 + 4, 1);
  Put(want, 1024 + 142 + 8, "000.00");
  PutLe32(want, 1024 + 156 + 4, 2);
  Put(want, 1024 + 156 + 8, "002.25");
  // Slot 3, the child right of the last key: none in a leaf.

  const std::string got = ntx::Serialize(tag);
  EXPECT_EQ(FirstDifference(got, want), "");
}

TEST(NtxLayout, TwoLevelTreeWithTheLastLeafFilledFromItsNeighbour) {
  // 256-byte keys: 264-byte items, two a page (1022 / 266 - 1 = 2).
  TagData tag;
  tag.info.name = "naz";
  tag.info.keyExpr = "nazwa";
  tag.info.keyType = 'C';
  tag.info.keyLen = 256;
  tag.keys.keyLen = 256;
  for (auto [letter, recno] : {std::pair{'A', 10u}, {'B', 20u}, {'C', 30u}}) {
    std::string k(256, ' ');
    k[0] = letter;
    tag.keys.push(reinterpret_cast<const std::uint8_t*>(k.data()), recno);
  }

  // A and B fill the first leaf and C goes up, leaving an empty leaf; the
  // two leaves then share their keys: [A] and [C], with B above them.
  std::string want(4 * 1024, '\0');
  PutLe16(want, 0, 6);
  PutLe16(want, 2, 1);
  PutLe32(want, 4, 3 * 1024);
  PutLe16(want, 12, 264);
  PutLe16(want, 14, 256);
  PutLe16(want, 18, 2);
  PutLe16(want, 20, 1);
  Put(want, 22, "nazwa");
  Put(want, 538, "NAZ");
  auto page = [&](unsigned number, unsigned child, unsigned recno, char letter, unsigned rightChild) {
    std::size_t at = number * 1024;
    PutLe16(want, at, 1);
    for (unsigned slot = 0; slot <= 2; ++slot) PutLe16(want, at + 2 + 2 * slot, 8 + 264 * slot);
    PutLe32(want, at + 8, child);
    PutLe32(want, at + 8 + 4, recno);
    Put(want, at + 8 + 8, std::string(1, letter) + std::string(255, ' '));
    PutLe32(want, at + 8 + 264, rightChild);
  };
  page(1, 0, 10, 'A', 0);
  page(2, 0, 30, 'C', 0);
  page(3, 1024, 20, 'B', 2048);

  const std::string got = ntx::Serialize(tag);
  EXPECT_EQ(FirstDifference(got, want), "");
}

TEST(NtxLayout, EmptyOrderIsOneEmptyLeaf) {
  TagData tag;
  tag.info.keyType = 'D';
  tag.info.keyLen = 8;
  tag.keys.keyLen = 8;
  const std::string got = ntx::Serialize(tag);
  ASSERT_EQ(got.size(), 2048u);
  EXPECT_EQ(got[4], 0);
  EXPECT_EQ(got[5], 4);  // root 1024
  EXPECT_EQ(got[14], 8);  // "YYYYMMDD"
  EXPECT_EQ(got[1024], 0);
  EXPECT_EQ(ntx::Parse(got, 'D').keys.size(), 0u);
}

}  // namespace
