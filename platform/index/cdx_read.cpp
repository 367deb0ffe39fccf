// Reading CDX compound index files (layout in cdx.h): the directory of tags,
// then each tag's tree, every node checked before it is used. The nodes are
// read from the page source a level of a tree at a time: the directory and
// the tags' headers for the tag list, and one tag's tree for its keys.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "platform/bytes/byte_order.h"
#include "platform/error/messages.h"
#include "platform/index/cdx.h"

namespace platform::index::cdx {

namespace {

using namespace layout;

// Turns the bytes of a CDX file into tag descriptions and key lists. Each Parse function works
// through one Reader: ReadTags walks the directory's tree and loads the header each entry points
// to, ApplyKeyType settles the key type, and ReadKeys walks the tag's own tree, with the header
// offset and root kept here linking the steps. Both walks share ReadTree and DecodeLeaf. The
// Reader's record of claimed nodes lasts for the whole call, so a tree can be read only once per
// Reader.
struct TagPlace {
  TagInfo info;
  std::uint32_t header = 0;
  std::uint32_t root = 0;
};

using Header = std::array<std::uint8_t, kHeaderSize>;

// The mask of the low n bytes of a word, n from 0 to 8.
inline std::uint64_t LowBytes(int n) { return n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1; }

// The n bytes (at most 8) at p as a little-endian word, read whole when the
// node has 8 bytes from p on.
inline std::uint64_t LeBytes(const std::uint8_t* p, int n, const std::uint8_t* nodeEnd) {
  // Close to the node's end an 8-byte load would run past it: 3 bytes at offset 509 would need
  // bytes up to 517 of 512, so they are gathered singly, highest first.
  if (p + 8 <= nodeEnd) return bytes::Le64(p) & LowBytes(n);
  std::uint64_t word = 0;
  for (int b = n - 1; b >= 0; --b) word = word << 8 | p[b];
  return word;
}

class Reader {
 public:
  // The division rounds down, so a partial node at the end of the file gets no slot in used_ and
  // Claim refuses any offset into it.
  explicit Reader(PageSource& source)
      : source_(source), used_(static_cast<std::size_t>(source.Size() / kNodeSize)) {
    if (source.Size() < static_cast<std::uint64_t>(kHeaderSize)) Fail(Describe(Msg::CdxShort));
  }

  // The directory and every tag's header, in the file's tag order.
  std::vector<TagPlace> ReadTags() {
    // Claiming the directory's header first means that no tag header or tree node can later
    // overlap it.
    Claim(0, 2);
    Header header;
    ReadHeaderBytes(0, header);
    const std::uint8_t* h = header.data();
    if ((h[kOptions] & (kCompact | kCompound)) != (kCompact | kCompound)) Fail(Describe(Msg::CdxNotCompound));
    CheckHeaderSizes(h);
    const int nameLen = bytes::Le16(h + kKeyLen);
    if (nameLen < 1 || nameLen > kMaxKeySize) Fail(Describe(Msg::CdxDirectoryKeyLength));

    std::vector<TagPlace> tags;
    std::vector<std::uint8_t> names;
    std::vector<std::uint32_t> offsets;
    // The directory is decoded like any other tree, with blank padding; what comes back as record
    // numbers are header offsets. The callback sizes both arrays before any key is written, so the
    // pointers it returns stay valid throughout the decoding.
    ReadTree(bytes::Le32(h + kRoot), nameLen, 0x20, [&](std::size_t total) {
      names.resize(total * nameLen);
      offsets.resize(total);
      return std::make_pair(names.data(), offsets.data());
    });
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      std::string name(reinterpret_cast<const char*>(names.data() + i * nameLen), nameLen);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
      if (name.empty()) Fail(Describe(Msg::CdxTagWithoutName));
      tags.push_back(ReadHeader(offsets[i], std::move(name)));
    }
    // Entries arrive in name order. ReadHeader has claimed each header, so no two offsets are
    // equal and the unstable sort still gives one definite order.
    std::sort(tags.begin(), tags.end(), [](const TagPlace& a, const TagPlace& b) { return a.header < b.header; });
    return tags;
  }

  // The key type must be settled before this call, because it picks the pad byte that fills each
  // key's cut-off tail. The leaves are decoded in the file's ascending order, and a descending tag
  // is turned round only afterwards.
  KeyList ReadKeys(const TagPlace& tag) {
    KeyList list;
    list.keyLen = tag.info.keyLen;
    ReadTree(tag.root, tag.info.keyLen, PadByte(tag.info.keyType), [&](std::size_t total) {
      list.keys.resize(total * tag.info.keyLen);
      list.recnos.resize(total);
      return std::make_pair(list.keys.data(), list.recnos.data());
    });
    if (tag.info.descending) Reverse(list);
    return list;
  }

 private:
  [[noreturn]] static void Fail(const std::string& why) { throw FormatError(Describe(Msg::CdxDamaged, {why})); }

  void CheckHeaderSizes(const std::uint8_t* h) {
    const unsigned headerLen = bytes::Le16(h + kHeaderLen), nodeLen = bytes::Le16(h + kNodeLen);
    if (headerLen != 0 && headerLen != static_cast<unsigned>(kHeaderSize)) Fail(Describe(Msg::CdxHeaderSize));
    if (nodeLen != 0 && nodeLen != static_cast<unsigned>(kNodeSize)) Fail(Describe(Msg::CdxNodeSize));
  }

  // Marks `pages` nodes from offset as read; each node belongs to one place.
  void Claim(std::uint32_t offset, std::size_t pages) {
    if (offset % kNodeSize != 0) Fail(Describe(Msg::CdxOffsetOffNode));
    const std::size_t first = offset / kNodeSize;
    if (first + pages > used_.size()) Fail(Describe(Msg::CdxOffsetPastEnd));
    for (std::size_t p = first; p < first + pages; ++p) {
      if (used_[p]) Fail(Describe(Msg::CdxNodeTwice));
      used_[p] = true;
    }
  }

  // The bound on pos + len keeps the text inside the 1024-byte header, whose expression area is
  // its second half. The string ends at the first zero byte or after len bytes, so a length of 0
  // gives an empty string, as for a tag without a FOR condition.
  std::string Expression(const std::uint8_t* h, int posField, int lenField) {
    const unsigned pos = bytes::Le16(h + posField), len = bytes::Le16(h + lenField);
    if (pos + len > static_cast<unsigned>(kExpressionArea)) Fail(Describe(Msg::CdxExpressionOutside));
    const char* text = reinterpret_cast<const char*>(h + kExpressions + pos);
    return std::string(text, strnlen(text, len));
  }

  // A header's bytes (the caller claims its nodes).
  void ReadHeaderBytes(std::uint32_t offset, Header& header) {
    if (!source_.Read(offset, header.data(), header.size())) throw PageReadFailed();
  }

  TagPlace ReadHeader(std::uint32_t offset, std::string name) {
    Claim(offset, 2);
    Header header;
    ReadHeaderBytes(offset, header);
    const std::uint8_t* h = header.data();
    TagPlace tag;
    tag.header = offset;
    tag.root = bytes::Le32(h + kRoot);
    TagInfo& info = tag.info;
    info.name = std::move(name);
    const std::uint8_t options = h[kOptions];
    if (!(options & kCompact)) Fail(Describe(Msg::CdxTagNotCompact, {info.name}));
    CheckHeaderSizes(h);
    info.keyLen = bytes::Le16(h + kKeyLen);
    if (info.keyLen < 1 || info.keyLen > kMaxKeySize) Fail(Describe(Msg::CdxTagKeyLength, {info.name}));
    // A provisional type, so that keyTypeOf sees a complete description and a caller without key
    // types still gets a usable pad byte: zero for 8-byte keys, blank for other lengths.
    info.keyType = info.keyLen == 8 ? 'N' : 'C';
    info.unique = (options & kUnique) != 0;
    const unsigned descending = bytes::Le16(h + kDescending);
    if (descending > 1) Fail(Describe(Msg::CdxTagOrderFlag, {info.name}));
    info.descending = descending == 1;
    info.keyExpr = Expression(h, kKeyPos, kKeyExprLen);
    info.forExpr = Expression(h, kForPos, kForLen);
    if (info.keyExpr.empty()) Fail(Describe(Msg::CdxTagWithoutKey, {info.name}));
    return tag;
  }

  // Walks the tree level by level down to its leaves, checks the leaves'
  // sibling chain and decodes them. alloc(total) sizes the caller's key and
  // record number arrays and answers where to write.
  template <class Alloc>
  void ReadTree(std::uint32_t root, int keyLen, std::uint8_t pad, Alloc alloc) {
    // The root is claimed here and each child as its parent is scanned, so a loop or a shared node
    // fails before it is read again. That also ends the walk: every further level uses up nodes of
    // a finite file.
    Claim(root, 1);
    std::vector<std::uint32_t> level{root};
    PageSet nodes;  // the level's nodes, in the level's order
    for (;;) {
      nodes = ReadPages(source_, level, kNodeSize);
      // The first node decides for the whole level, and the others must agree, which forces all
      // leaves to one depth. Page(0) exists because a level starts as the root or as the children
      // of interior nodes holding at least one key.
      const bool leaves = bytes::Le16(nodes.Page(0) + kAttributes) & kLeafNode;
      std::vector<std::uint32_t> below;
      for (std::size_t j = 0; j < level.size(); ++j) {
        const std::uint8_t* p = nodes.Page(j);
        const unsigned attributes = bytes::Le16(p + kAttributes);
        if (attributes > (kLeafNode | kRootNode)) Fail(Describe(Msg::CdxNodeAttributes));
        if (static_cast<bool>(attributes & kLeafNode) != leaves) Fail(Describe(Msg::CdxLeavesDepth));
        if (leaves) continue;
        const int count = bytes::Le16(p + kKeyCount);
        // An entry is the key plus 8 bytes. With 10-byte keys it takes 18, so 27 entries (486
        // bytes) fit in the 500 available and 28 (504) are refused.
        if (count < 1 || count * (keyLen + 8) > kInteriorSpace) Fail(Describe(Msg::CdxInteriorKeyCount));
        for (int i = 0; i < count; ++i) {
          // Only the child offset is taken from an entry; the key and record number before it are
          // skipped, since the leaves hold the full list.
          const std::uint32_t child = bytes::Be32(p + kInteriorEntries + i * (keyLen + 8) + keyLen + 4);
          Claim(child, 1);
          below.push_back(child);
        }
      }
      if (leaves) break;
      level = std::move(below);
    }

    // This pass checks every leaf and counts its keys before anything is allocated, so DecodeLeaf
    // can rely on the entry size and count. A count of 0 is accepted, which lets an empty tree
    // give an empty list.
    std::size_t total = 0;
    for (std::size_t j = 0; j < level.size(); ++j) {
      const std::uint8_t* p = nodes.Page(j);
      // The neighbours must be those the parents' order gives, with none before the first leaf or
      // after the last.
      const std::uint32_t left = j > 0 ? level[j - 1] : kNone;
      const std::uint32_t right = j + 1 < level.size() ? level[j + 1] : kNone;
      if (bytes::Le32(p + kLeft) != left || bytes::Le32(p + kRight) != right) Fail(Describe(Msg::CdxLeafChain));
      // This local does not hide the namespace in bytes::Le16: a name before :: is looked up among
      // namespaces, types and templates only.
      const int bytes = p[kEntryBytes];
      if (bytes < 1 || bytes > 8) Fail(Describe(Msg::CdxLeafEntrySize));
      const int count = bytes::Le16(p + kKeyCount);
      if (count * bytes > kLeafSpace) Fail(Describe(Msg::CdxLeafKeyCount));
      total += static_cast<std::size_t>(count);
    }
    auto [keys, recnos] = alloc(total);
    std::size_t at = 0;
    for (std::size_t j = 0; j < level.size(); ++j) at = DecodeLeaf(nodes.Page(j), keyLen, pad, keys, recnos, at);
  }

  // Expands one leaf into full keys from index at onwards and returns the index after its last
  // key, where the next leaf continues.
  std::size_t DecodeLeaf(const std::uint8_t* p, int keyLen, std::uint8_t pad, std::uint8_t* keys,
                         std::uint32_t* recnos, std::size_t at) {
    const int count = bytes::Le16(p + kKeyCount);
    const int bytes = p[kEntryBytes];
    const int recBits = p[kRecBits], dupBits = p[kDupBits], trailBits = p[kTrailBits];
    // The width limits keep the shifts below at 48 bits or less. Bits left over in an entry are
    // allowed.
    if (recBits < 1 || recBits > 32 || dupBits > 16 || trailBits > 16 || recBits + dupBits + trailBits > bytes * 8)
      Fail(Describe(Msg::CdxLeafBitWidths));
    // The duplicate and trail masks have one byte each in the node, so for widths above 8 only the
    // low 8 bits can be compared.
    if (bytes::Le32(p + kRecMask) != Mask(recBits) || p[kDupMask] != (Mask(dupBits) & 0xFF) ||
        p[kTrailMask] != (Mask(trailBits) & 0xFF))
      Fail(Describe(Msg::CdxLeafMasks));
    const int entriesEnd = kLeafEntries + count * bytes;
    const std::uint8_t* const nodeEnd = p + kNodeSize;
    // Keys of 8 bytes (all numeric and date keys) are put together in a word.
    const bool wordKeys = keyLen == 8;
    const std::uint64_t padWord = pad * 0x0101010101010101u;
    int keyEnd = kNodeSize;
    const std::uint8_t* prev = nullptr;
    for (int i = 0; i < count; ++i, ++at) {
      // With 3-byte entries split 16/4/4, the entry 0x320005 gives record 5, 2 duplicate bytes and
      // 3 trail bytes.
      const std::uint64_t entry = LeBytes(p + kLeafEntries + i * bytes, bytes, nodeEnd);
      const std::uint32_t recno = static_cast<std::uint32_t>(entry & Mask(recBits));
      const int dup = static_cast<int>((entry >> recBits) & Mask(dupBits));
      const int trail = static_cast<int>((entry >> (recBits + dupBits)) & Mask(trailBits));
      if (recno == 0) Fail(Describe(Msg::CdxLeafRecordZero));
      // A leaf's first key may not share bytes, as prev is still null then. The sum test keeps
      // stored from going negative.
      if (dup + trail > keyLen || (i == 0 && dup > 0)) Fail(Describe(Msg::CdxLeafDupTrail));
      const int stored = keyLen - dup - trail;
      // Keys are packed backwards: stored lengths of 7 and then 3 put the keys at offsets 505 and
      // 502. Running into the entry table means the node is damaged.
      keyEnd -= stored;
      if (keyEnd < entriesEnd) Fail(Describe(Msg::CdxLeafKeysOverflow));
      std::uint8_t* key = keys + at * keyLen;
      if (wordKeys) {
        // Key byte 0 is the word's lowest byte. With dup 2 and trail 3, bytes 0-1 come from the
        // previous key, 2-4 from the node (shifted by 16 bits) and 5-7 stay padding. With dup 8
        // nothing is stored, and the test on stored avoids an undefined shift by 64.
        std::uint64_t word = padWord & ~LowBytes(dup + stored);
        if (dup > 0) word |= bytes::Le64(prev) & LowBytes(dup);
        if (stored > 0) word |= LeBytes(p + keyEnd, stored, nodeEnd) << (8 * dup);
        bytes::PutLe64(key, word);
      } else {
        if (dup > 0) std::memcpy(key, prev, static_cast<std::size_t>(dup));
        std::memcpy(key + dup, p + keyEnd, static_cast<std::size_t>(stored));
        std::memset(key + dup + stored, pad, static_cast<std::size_t>(trail));
      }
      recnos[at] = recno;
      // The next key copies from the expanded output, so the bytes it shares may include this
      // key's padding.
      prev = key;
    }
    return at;
  }

  // Swaps whole keys from both ends inwards, in step with the record numbers, so each pair stays
  // together. For an empty list j is 0 and the loop does not run.
  static void Reverse(KeyList& list) {
    std::reverse(list.recnos.begin(), list.recnos.end());
    const std::size_t n = list.recnos.size(), len = static_cast<std::size_t>(list.keyLen);
    std::uint8_t* k = list.keys.data();
    for (std::size_t i = 0, j = n ? n - 1 : 0; i < j; ++i, --j) std::swap_ranges(k + i * len, k + (i + 1) * len, k + j * len);
  }

  PageSource& source_;
  std::vector<bool> used_;
};

// Takes the key type the caller knows for the tag, checked against its key length.
void ApplyKeyType(TagInfo& info, const KeyTypeOf& keyTypeOf) {
  if (!keyTypeOf) return;
  const char type = keyTypeOf(info);
  if (type == 0) return;
  if (type != 'C' && type != 'N' && type != 'D' && type != 'L')
    throw std::invalid_argument(Describe(Msg::CdxUnknownKeyType, {std::string(1, type)}));
  if ((type == 'N' || type == 'D') && info.keyLen != 8)
    throw FormatError(Describe(Msg::CdxKeyEightBytes, {info.name}));
  if (type == 'L' && info.keyLen != 1) throw FormatError(Describe(Msg::CdxKeyOneByte, {info.name}));
  info.keyType = type;
}

}  // namespace

std::vector<TagData> Parse(PageSource& source, const KeyTypeOf& keyTypeOf) {
  Reader reader(source);
  std::vector<TagData> tags;
  for (TagPlace& place : reader.ReadTags()) {
    ApplyKeyType(place.info, keyTypeOf);
    TagData tag;
    // The keys are read before the description is moved out, because ReadKeys works from
    // place.info.
    tag.keys = reader.ReadKeys(place);
    tag.info = std::move(place.info);
    tags.push_back(std::move(tag));
  }
  return tags;
}

std::vector<TagData> Parse(std::string_view fileBytes, const KeyTypeOf& keyTypeOf) {
  BytesSource source(fileBytes);
  return Parse(source, keyTypeOf);
}

std::vector<TagData> Parse(std::string_view fileBytes) { return Parse(fileBytes, KeyTypeOf{}); }

std::vector<TagInfo> ParseTags(std::string_view fileBytes) { return ParseTags(fileBytes, KeyTypeOf{}); }

std::vector<TagInfo> ParseTags(std::string_view fileBytes, const KeyTypeOf& keyTypeOf) {
  BytesSource source(fileBytes);
  return ParseTags(source, keyTypeOf);
}

std::vector<TagInfo> ParseTags(PageSource& source, const KeyTypeOf& keyTypeOf) {
  Reader reader(source);
  std::vector<TagInfo> infos;
  for (TagPlace& place : reader.ReadTags()) {
    ApplyKeyType(place.info, keyTypeOf);
    infos.push_back(std::move(place.info));
  }
  return infos;
}

TagData ParseTag(std::string_view fileBytes, std::string_view name, const KeyTypeOf& keyTypeOf) {
  BytesSource source(fileBytes);
  return ParseTag(source, name, keyTypeOf);
}

TagData ParseTag(PageSource& source, std::string_view name, const KeyTypeOf& keyTypeOf) {
  Reader reader(source);
  for (TagPlace& place : reader.ReadTags()) {
    // The comparison is exact, case included, against the name with its trailing blanks and zero
    // bytes removed. keyTypeOf is asked only about the matching tag.
    if (place.info.name != name) continue;
    ApplyKeyType(place.info, keyTypeOf);
    TagData tag;
    tag.keys = reader.ReadKeys(place);
    tag.info = std::move(place.info);
    return tag;
  }
  throw FormatError(Describe(Msg::CdxDamaged, {Describe(Msg::CdxNoTag, {name})}));
}

}  // namespace platform::index::cdx
