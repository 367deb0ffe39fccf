// CDX files written with their pages built on several threads: byte for byte
// the file one thread writes, for tags of every key kind and length, unique
// and descending tags, and key counts around the edges of leaves and of the
// nodes above them. The one-thread bytes are pinned by their hash, so that a
// change of the layout shows here before it reaches users' files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "index_keys_support.h"
#include "platform/index/cdx.h"

using namespace platform;
using namespace platform::index;

namespace {

using index_test::Fnv;
using index_test::Kind;

// `count` keys of one kind for a tag named T, record numbers `recnoStep`
// apart (which decides the width of a leaf entry).
TagData MakeTag(Kind kind, std::size_t count, bool unique, bool descending, std::uint32_t recnoStep) {
  TagInfo info;
  info.name = "T";
  info.keyExpr = "K";
  info.unique = unique;
  info.descending = descending;
  switch (kind) {
    case Kind::Text: info.keyType = 'C', info.keyLen = 12; break;
    case Kind::LongText: info.keyType = 'C', info.keyLen = 240; break;
    case Kind::Number: info.keyType = 'N', info.keyLen = 8; break;
    case Kind::Date: info.keyType = 'D', info.keyLen = 8; break;
    case Kind::Logical: info.keyType = 'L', info.keyLen = 1; break;
  }
  return index_test::MakeTag(info, kind, count, recnoStep);
}

struct Case {
  const char* what;
  Kind kind;
  std::size_t count;
  bool unique, descending;
  std::uint32_t recnoStep;
  std::uint64_t hash;  // of the file one thread writes
};

// The threads a test writes with beside one: fewer and more than the
// ranges' usual counts, so that ranges and batches end anywhere in a leaf.
const std::vector<int> kThreads = {2, 3, 4, 7};

// Serialize and the streamed writer on `threads` threads give `one`, and the
// streamed writer hands on the same pieces as on one thread.
void ExpectSameFile(const std::vector<TagData>& tags, const std::string& one, const std::string& what) {
  auto pieces = [&](int threads) {
    std::vector<std::size_t> sizes;
    std::string file;
    cdx::FileWriter writer([&](std::string_view bytes) { file.append(bytes), sizes.push_back(bytes.size()); },
                           [&](std::uint32_t offset, std::string_view bytes) { file.replace(offset, bytes.size(), bytes); },
                           threads);
    for (const TagData& tag : tags) writer.Add(tag);
    writer.Finish();
    EXPECT_TRUE(file == one) << what << ", streamed on " << threads << " threads";
    return sizes;
  };
  const std::vector<std::size_t> onePieces = pieces(1);
  for (int threads : kThreads) {
    EXPECT_TRUE(cdx::Serialize(tags, threads) == one) << what << ", " << threads << " threads";
    EXPECT_EQ(pieces(threads), onePieces) << what << ", " << threads << " threads";
  }
}

TEST(CdxThreads, EveryThreadCountWritesTheOneThreadBytes) {
  const std::vector<Case> cases = {
      {"texts", Kind::Text, 150000, false, false, 1, 0xd723974eed992d9fULL},
      {"texts, unique", Kind::Text, 150000, true, false, 1, 0xb339e210ab60b4feULL},
      {"texts, descending", Kind::Text, 150000, false, true, 1, 0x8991ef2a19fc0086ULL},
      {"long texts", Kind::LongText, 40000, false, false, 1, 0x671c253bd0f4ebafULL},
      {"numbers, wide record numbers", Kind::Number, 150000, false, false, 300, 0x50d07fe39e2c1c7dULL},
      {"numbers, descending, unique", Kind::Number, 150000, true, true, 1, 0xd4feb65fff0c0e98ULL},
      {"dates", Kind::Date, 120000, false, false, 1, 0xe932f748c39dccc3ULL},
      {"logicals", Kind::Logical, 200000, false, false, 1, 0xb64d3051f1f99353ULL},
  };
  for (const Case& c : cases) {
    const std::vector<TagData> tags = {MakeTag(c.kind, c.count, c.unique, c.descending, c.recnoStep)};
    const std::string one = cdx::Serialize(tags);
    EXPECT_EQ(Fnv(one), c.hash) << c.what;
    ExpectSameFile(tags, one, c.what);
  }
  // Several large tags in one file, each with its own key kind.
  std::vector<TagData> tags;
  for (const Case& c : cases) {
    tags.push_back(MakeTag(c.kind, c.count / 4, c.unique, c.descending, c.recnoStep));
    tags.back().info.name = std::string("T") + std::to_string(tags.size());
  }
  ExpectSameFile(tags, cdx::Serialize(tags), "several tags");
}

// The key counts of the first leaves of a tag's tree, in file order.
std::vector<std::size_t> LeafCounts(const std::string& file) {
  std::vector<std::size_t> counts;
  auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(static_cast<unsigned char>(file[at]) | static_cast<unsigned char>(file[at + 1]) << 8); };
  auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | u16(at + 2) << 16); };
  // The directory's header and root, the tag's header, then its first leaf.
  for (std::uint32_t leaf = cdx::kHeaderSize + cdx::kNodeSize + cdx::kHeaderSize; leaf != 0xFFFFFFFF; leaf = u32(leaf + 8))
    counts.push_back(u16(leaf + 2));
  return counts;
}

TEST(CdxThreads, KeyCountsAroundTheEdgesOfLeavesAndNodes) {
  // Prefixes of one list of keys: the counts that fill the first leaf, the
  // first node above the leaves and the first node two levels up exactly, and
  // one key fewer and more.
  const TagData all = MakeTag(Kind::Text, 60000, false, false, 1);
  const std::vector<std::size_t> leaves = LeafCounts(cdx::Serialize({all}));
  const std::size_t perNode = cdx::layout::kInteriorSpace / (all.info.keyLen + 8);
  ASSERT_GT(leaves.size(), perNode * perNode);
  std::vector<std::size_t> counts = {0, 1, 2};
  for (std::size_t filled : {std::size_t{1}, perNode, perNode * perNode}) {
    std::size_t keys = 0;
    for (std::size_t i = 0; i < filled; ++i) keys += leaves[i];
    for (std::size_t n : {keys - 1, keys, keys + 1}) counts.push_back(n);
  }
  ASSERT_EQ(counts, (std::vector<std::size_t>{0, 1, 2, 161, 162, 163, 4049, 4050, 4051, 53045, 53046, 53047}));
  const std::vector<std::uint64_t> hashes = {
      0xfc47e049842f0711ULL, 0x73b9cd030657b2a6ULL, 0xfc3243fb06aa59a5ULL, 0x94aaed2b1e87bc17ULL,
      0x5d3c540e2ff4a58cULL, 0x535fbdf3e4a3dabaULL, 0x8971023a4fa35efbULL, 0xc097748ce607191cULL,
      0xce726904c40b5936ULL, 0x7e54cc62d6288c0bULL, 0x861cdfaca0306fbeULL, 0xc6ed0cc76c74ec66ULL};
  for (std::size_t c = 0; c < counts.size(); ++c) {
    const TagData tag = index_test::Prefix(all, counts[c]);
    const std::string one = cdx::Serialize({tag});
    const std::string what = std::to_string(counts[c]) + " keys";
    EXPECT_EQ(Fnv(one), hashes[c]) << what;
    ExpectSameFile({tag}, one, what);
  }
}

}  // namespace
