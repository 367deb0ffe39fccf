// Reading and writing CDX compound index files (layout in cdx.h).
#include "platform/index/cdx.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "platform/bytes/byte_order.h"
#include "platform/error/messages.h"

namespace platform::index::cdx {

namespace {

using namespace layout;

constexpr int kLeafSpace = kNodeSize - kLeafEntries;          // 488
constexpr int kInteriorSpace = kNodeSize - kInteriorEntries;  // 500

std::uint8_t PadByte(char keyType) { return keyType == 'N' || keyType == 'D' ? 0x00 : 0x20; }

std::uint32_t Mask(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << bits) - 1; }

// ---------------------------------------------------------------------------
// Writing

// Where the keys of one tree come from: a tag's key list (read backwards for a
// descending tag, which the file keeps ascending) or the directory's names.
struct KeySource {
  const std::uint8_t* keys = nullptr;
  const std::uint32_t* recnos = nullptr;
  std::size_t count = 0;
  int keyLen = 0;
  bool backwards = false;
  std::uint8_t pad = 0x20;

  std::size_t Pos(std::size_t i) const { return backwards ? count - 1 - i : i; }
  const std::uint8_t* Key(std::size_t i) const { return keys + Pos(i) * keyLen; }
  std::uint32_t RecNo(std::size_t i) const { return recnos[Pos(i)]; }
};

// Bit widths of a leaf entry: duplicate and trail counts wide enough for the
// key length, the record number taking the rest of the entry. Entries have at
// least three bytes, as other engines write them for small tables.
struct LeafFormat {
  int recBits = 0;
  int dupBits = 0;
  int trailBits = 0;
  int bytes = 0;
};

LeafFormat ChooseLeafFormat(int keyLen, std::uint32_t maxRecNo) {
  LeafFormat f;
  f.dupBits = f.trailBits = std::bit_width(static_cast<unsigned>(keyLen));
  const int needed = std::bit_width(maxRecNo) + f.dupBits + f.trailBits;
  f.bytes = std::max(3, (needed + 7) / 8);
  f.recBits = std::min(32, f.bytes * 8 - f.dupBits - f.trailBits);
  return f;
}

// The part of the file a tree is written into: the bytes from offset `base`
// on (new nodes are appended there), and, for nodes kept free for the tree
// at the front of the file, the file's first bytes.
struct NodeSpace {
  std::string& tail;
  std::uint32_t base = 0;
  std::string* head = nullptr;

  std::uint8_t* At(std::uint32_t offset) {
    if (head && offset < head->size()) return reinterpret_cast<std::uint8_t*>(head->data()) + offset;
    return reinterpret_cast<std::uint8_t*>(tail.data()) + (offset - base);
  }
  std::uint32_t New() {
    const auto page = static_cast<std::uint32_t>(base + tail.size());
    tail.resize(tail.size() + kNodeSize, '\0');
    return page;
  }
};

// Builds one B-tree from keys in file order, appending its nodes to the file.
// Nodes are handed out in the order they are needed: a leaf's successor is
// taken when the leaf is full, a parent when its first child is complete, so
// that pointers to the right are known before a node is finished.
class TreeWriter {
 public:
  TreeWriter(NodeSpace& out, const KeySource& src, std::vector<std::uint32_t> reserved = {})
      : out_(out), src_(src), reserved_(std::move(reserved)) {
    std::uint32_t maxRecNo = 0;
    for (std::size_t i = 0; i < src_.count; ++i) maxRecNo = std::max(maxRecNo, src_.recnos[i]);
    format_ = ChooseLeafFormat(src_.keyLen, maxRecNo);
    maxInterior_ = kInteriorSpace / (src_.keyLen + 8);
  }

  // Writes the tree and answers the offset of its root.
  std::uint32_t Write() {
    StartLeaf(NewNode(), kNone);
    for (std::size_t i = 0; i < src_.count; ++i) {
      if (AddToLeaf(i)) continue;
      const std::uint32_t next = NewNode();
      FinishLeaf(next);
      PushUp(0, leafLast_, leafPage_);
      StartLeaf(next, leafPage_);
      AddToLeaf(i);  // an empty leaf holds any key
    }
    FinishLeaf(kNone);
    if (levels_.empty()) {
      bytes::PutLe16(At(leafPage_) + kAttributes, kLeafNode | kRootNode);
      return leafPage_;
    }
    PushUp(0, leafLast_, leafPage_);
    for (std::size_t k = 0;; ++k) {
      const Interior node = levels_[k];
      FinishInterior(node, kNone);
      if (k + 1 == levels_.size()) {
        bytes::PutLe16(At(node.page) + kAttributes, kRootNode);
        return node.page;
      }
      PushUp(k + 1, node.last, node.page);
    }
  }

 private:
  struct Interior {
    std::uint32_t page = 0;
    int count = 0;
    std::size_t last = 0;  // source position of the last key under the node
  };

  std::uint8_t* At(std::uint32_t offset) { return out_.At(offset); }

  std::uint32_t NewNode() {
    if (!reserved_.empty()) {
      const std::uint32_t page = reserved_.front();
      reserved_.erase(reserved_.begin());
      return page;
    }
    return out_.New();
  }

  void StartLeaf(std::uint32_t page, std::uint32_t left) {
    leafPage_ = page;
    leafCount_ = 0;
    leafUsed_ = 0;
    keyEnd_ = kNodeSize;
    std::uint8_t* p = At(page);
    bytes::PutLe16(p + kAttributes, kLeafNode);
    bytes::PutLe32(p + kLeft, left);
    bytes::PutLe32(p + kRecMask, Mask(format_.recBits));
    p[kDupMask] = static_cast<std::uint8_t>(Mask(format_.dupBits));
    p[kTrailMask] = static_cast<std::uint8_t>(Mask(format_.trailBits));
    p[kRecBits] = static_cast<std::uint8_t>(format_.recBits);
    p[kDupBits] = static_cast<std::uint8_t>(format_.dupBits);
    p[kTrailBits] = static_cast<std::uint8_t>(format_.trailBits);
    p[kEntryBytes] = static_cast<std::uint8_t>(format_.bytes);
  }

  // Adds key i to the current leaf; false when it does not fit.
  bool AddToLeaf(std::size_t i) {
    const int keyLen = src_.keyLen;
    const std::uint8_t* key = src_.Key(i);
    int trail = 0;
    while (trail < keyLen && key[keyLen - 1 - trail] == src_.pad) ++trail;
    int dup = 0;
    if (leafCount_ > 0) {
      const std::uint8_t* prev = src_.Key(leafLast_);
      while (dup < keyLen - trail && key[dup] == prev[dup]) ++dup;
    }
    const int stored = keyLen - dup - trail;
    if (leafUsed_ + format_.bytes + stored > kLeafSpace) return false;

    std::uint8_t* p = At(leafPage_);
    std::uint64_t entry = std::uint64_t{src_.RecNo(i)} | std::uint64_t(dup) << format_.recBits |
                          std::uint64_t(trail) << (format_.recBits + format_.dupBits);
    std::uint8_t* e = p + kLeafEntries + leafCount_ * format_.bytes;
    for (int b = 0; b < format_.bytes; ++b, entry >>= 8) e[b] = static_cast<std::uint8_t>(entry);
    keyEnd_ -= stored;
    std::memcpy(p + keyEnd_, key + dup, static_cast<std::size_t>(stored));
    leafUsed_ += format_.bytes + stored;
    ++leafCount_;
    leafLast_ = i;
    return true;
  }

  void FinishLeaf(std::uint32_t right) {
    std::uint8_t* p = At(leafPage_);
    bytes::PutLe16(p + kKeyCount, static_cast<unsigned>(leafCount_));
    bytes::PutLe32(p + kRight, right);
    bytes::PutLe16(p + kFreeSpace, static_cast<unsigned>(kLeafSpace - leafUsed_));
  }

  void StartInterior(std::uint32_t page, std::uint32_t left) {
    std::uint8_t* p = At(page);
    bytes::PutLe16(p + kAttributes, 0);
    bytes::PutLe32(p + kLeft, left);
  }

  void FinishInterior(const Interior& node, std::uint32_t right) {
    std::uint8_t* p = At(node.page);
    bytes::PutLe16(p + kKeyCount, static_cast<unsigned>(node.count));
    bytes::PutLe32(p + kRight, right);
  }

  // Enters a finished child (its last key and its offset) into the node of
  // the given level above the leaves, opening the level or the node's right
  // sibling as needed.
  void PushUp(std::size_t level, std::size_t last, std::uint32_t child) {
    if (level == levels_.size()) {
      levels_.push_back(Interior{NewNode(), 0, 0});
      StartInterior(levels_[level].page, kNone);
    }
    if (levels_[level].count == maxInterior_) {
      const Interior full = levels_[level];
      const std::uint32_t next = NewNode();
      FinishInterior(full, next);
      PushUp(level + 1, full.last, full.page);
      levels_[level] = Interior{next, 0, 0};
      StartInterior(next, full.page);
    }
    Interior& node = levels_[level];
    std::uint8_t* e = At(node.page) + kInteriorEntries + node.count * (src_.keyLen + 8);
    std::memcpy(e, src_.Key(last), static_cast<std::size_t>(src_.keyLen));
    bytes::PutBe32(e + src_.keyLen, src_.RecNo(last));
    bytes::PutBe32(e + src_.keyLen + 4, child);
    ++node.count;
    node.last = last;
  }

  NodeSpace& out_;
  const KeySource& src_;
  std::vector<std::uint32_t> reserved_;
  LeafFormat format_;
  int maxInterior_ = 0;

  std::uint32_t leafPage_ = 0;
  int leafCount_ = 0;
  int leafUsed_ = 0;
  int keyEnd_ = kNodeSize;
  std::size_t leafLast_ = 0;
  std::vector<Interior> levels_;  // [0]: the parents of the leaves
};

void WriteHeader(std::uint8_t* h, int keyLen, std::uint8_t options, bool descending, std::string_view keyExpr,
                 std::string_view forExpr) {
  bytes::PutLe32(h + kFreeList, 0);
  bytes::PutLe16(h + kKeyLen, static_cast<unsigned>(keyLen));
  h[kOptions] = options;
  h[kSignature] = 1;
  bytes::PutLe16(h + kHeaderLen, kHeaderSize);
  bytes::PutLe16(h + kNodeLen, kNodeSize);
  bytes::PutLe16(h + kDescending, descending ? 1 : 0);
  const auto keyExprLen = static_cast<unsigned>(keyExpr.size() + 1);
  bytes::PutLe16(h + kKeyPos, 0);
  bytes::PutLe16(h + kKeyExprLen, keyExprLen);
  bytes::PutLe16(h + kForPos, keyExprLen);
  bytes::PutLe16(h + kForLen, static_cast<unsigned>(forExpr.size() + 1));
  std::copy(keyExpr.begin(), keyExpr.end(), h + kExpressions);
  std::copy(forExpr.begin(), forExpr.end(), h + kExpressions + keyExprLen);
}

std::string StoredName(const std::string& name) {
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

[[noreturn]] void TagFails(const std::string& name, const std::string& why) {
  throw std::invalid_argument(Describe(Msg::CdxTagRefused, {name, why}));
}

void CheckInfo(const TagInfo& info, const std::string& name) {
  auto fail = [&](const std::string& why) { TagFails(name, why); };
  if (name.empty() || name.size() > static_cast<std::size_t>(kMaxNameSize)) fail(Describe(Msg::CdxNameLength));
  for (char c : name)
    if (static_cast<unsigned char>(c) <= 0x20) fail(Describe(Msg::CdxNameBlank));
  if (info.keyLen < 1 || info.keyLen > kMaxKeySize) fail(Describe(Msg::CdxKeyLengthRange));
  if ((info.keyType == 'N' || info.keyType == 'D') && info.keyLen != 8) fail(Describe(Msg::CdxNumericDateKeyBytes));
  if (info.keyType == 'L' && info.keyLen != 1) fail(Describe(Msg::CdxLogicalKeyBytes));
  if (info.keyType != 'C' && info.keyType != 'N' && info.keyType != 'D' && info.keyType != 'L')
    fail(Describe(Msg::CdxKeyTypeUnknown));
  if (info.keyExpr.empty()) fail(Describe(Msg::CdxEmptyKey));
  if (info.keyExpr.find('\0') != std::string::npos || info.forExpr.find('\0') != std::string::npos)
    fail(Describe(Msg::CdxZeroByte));
  if (info.keyExpr.size() + 1 + info.forExpr.size() + 1 > static_cast<std::size_t>(kExpressionArea))
    fail(Describe(Msg::CdxExpressionsLong));
}

void CheckKeys(const TagData& tag, const std::string& name) {
  const TagInfo& info = tag.info;
  if (tag.keys.keyLen != info.keyLen || tag.keys.keys.size() != tag.keys.recnos.size() * info.keyLen)
    TagFails(name, Describe(Msg::CdxKeyListLength));
  for (std::uint32_t r : tag.keys.recnos)
    if (r == 0) TagFails(name, Describe(Msg::CdxRecordNumberZero));
}

// ---------------------------------------------------------------------------
// Reading

struct TagPlace {
  TagInfo info;
  std::uint32_t header = 0;
  std::uint32_t root = 0;
};

class Reader {
 public:
  explicit Reader(std::string_view file)
      : bytes_(reinterpret_cast<const std::uint8_t*>(file.data())), used_(file.size() / kNodeSize) {
    if (file.size() < static_cast<std::size_t>(kHeaderSize)) Fail(Describe(Msg::CdxShort));
  }

  // The directory and every tag's header, in the file's tag order.
  std::vector<TagPlace> ReadTags() {
    Claim(0, 2);
    const std::uint8_t* h = bytes_;
    if ((h[kOptions] & (kCompact | kCompound)) != (kCompact | kCompound)) Fail(Describe(Msg::CdxNotCompound));
    CheckHeaderSizes(h);
    const int nameLen = bytes::Le16(h + kKeyLen);
    if (nameLen < 1 || nameLen > kMaxKeySize) Fail(Describe(Msg::CdxDirectoryKeyLength));

    std::vector<TagPlace> tags;
    std::vector<std::uint8_t> names;
    std::vector<std::uint32_t> offsets;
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
    std::sort(tags.begin(), tags.end(), [](const TagPlace& a, const TagPlace& b) { return a.header < b.header; });
    return tags;
  }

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

  std::string Expression(const std::uint8_t* h, int posField, int lenField) {
    const unsigned pos = bytes::Le16(h + posField), len = bytes::Le16(h + lenField);
    if (pos + len > static_cast<unsigned>(kExpressionArea)) Fail(Describe(Msg::CdxExpressionOutside));
    const char* text = reinterpret_cast<const char*>(h + kExpressions + pos);
    return std::string(text, strnlen(text, len));
  }

  TagPlace ReadHeader(std::uint32_t offset, std::string name) {
    Claim(offset, 2);
    const std::uint8_t* h = bytes_ + offset;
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
    Claim(root, 1);
    std::vector<std::uint32_t> level{root};
    for (;;) {
      const bool leaves = bytes::Le16(bytes_ + level.front() + kAttributes) & kLeafNode;
      std::vector<std::uint32_t> below;
      for (std::uint32_t node : level) {
        const std::uint8_t* p = bytes_ + node;
        const unsigned attributes = bytes::Le16(p + kAttributes);
        if (attributes > (kLeafNode | kRootNode)) Fail(Describe(Msg::CdxNodeAttributes));
        if (static_cast<bool>(attributes & kLeafNode) != leaves) Fail(Describe(Msg::CdxLeavesDepth));
        if (leaves) continue;
        const int count = bytes::Le16(p + kKeyCount);
        if (count < 1 || count * (keyLen + 8) > kInteriorSpace) Fail(Describe(Msg::CdxInteriorKeyCount));
        for (int i = 0; i < count; ++i) {
          const std::uint32_t child = bytes::Be32(p + kInteriorEntries + i * (keyLen + 8) + keyLen + 4);
          Claim(child, 1);
          below.push_back(child);
        }
      }
      if (leaves) break;
      level = std::move(below);
    }

    std::size_t total = 0;
    for (std::size_t j = 0; j < level.size(); ++j) {
      const std::uint8_t* p = bytes_ + level[j];
      const std::uint32_t left = j > 0 ? level[j - 1] : kNone;
      const std::uint32_t right = j + 1 < level.size() ? level[j + 1] : kNone;
      if (bytes::Le32(p + kLeft) != left || bytes::Le32(p + kRight) != right) Fail(Describe(Msg::CdxLeafChain));
      const int bytes = p[kEntryBytes];
      if (bytes < 1 || bytes > 8) Fail(Describe(Msg::CdxLeafEntrySize));
      const int count = bytes::Le16(p + kKeyCount);
      if (count * bytes > kLeafSpace) Fail(Describe(Msg::CdxLeafKeyCount));
      total += static_cast<std::size_t>(count);
    }
    auto [keys, recnos] = alloc(total);
    std::size_t at = 0;
    for (std::uint32_t node : level) at = DecodeLeaf(bytes_ + node, keyLen, pad, keys, recnos, at);
  }

  std::size_t DecodeLeaf(const std::uint8_t* p, int keyLen, std::uint8_t pad, std::uint8_t* keys,
                         std::uint32_t* recnos, std::size_t at) {
    const int count = bytes::Le16(p + kKeyCount);
    const int bytes = p[kEntryBytes];
    const int recBits = p[kRecBits], dupBits = p[kDupBits], trailBits = p[kTrailBits];
    if (recBits < 1 || recBits > 32 || dupBits > 16 || trailBits > 16 || recBits + dupBits + trailBits > bytes * 8)
      Fail(Describe(Msg::CdxLeafBitWidths));
    if (bytes::Le32(p + kRecMask) != Mask(recBits) || p[kDupMask] != (Mask(dupBits) & 0xFF) ||
        p[kTrailMask] != (Mask(trailBits) & 0xFF))
      Fail(Describe(Msg::CdxLeafMasks));
    const int entriesEnd = kLeafEntries + count * bytes;
    int keyEnd = kNodeSize;
    const std::uint8_t* prev = nullptr;
    for (int i = 0; i < count; ++i, ++at) {
      std::uint64_t entry = 0;
      const std::uint8_t* e = p + kLeafEntries + i * bytes;
      for (int b = bytes - 1; b >= 0; --b) entry = entry << 8 | e[b];
      const std::uint32_t recno = static_cast<std::uint32_t>(entry & Mask(recBits));
      const int dup = static_cast<int>((entry >> recBits) & Mask(dupBits));
      const int trail = static_cast<int>((entry >> (recBits + dupBits)) & Mask(trailBits));
      if (recno == 0) Fail(Describe(Msg::CdxLeafRecordZero));
      if (dup + trail > keyLen || (i == 0 && dup > 0)) Fail(Describe(Msg::CdxLeafDupTrail));
      const int stored = keyLen - dup - trail;
      keyEnd -= stored;
      if (keyEnd < entriesEnd) Fail(Describe(Msg::CdxLeafKeysOverflow));
      std::uint8_t* key = keys + at * keyLen;
      if (dup > 0) std::memcpy(key, prev, static_cast<std::size_t>(dup));
      std::memcpy(key + dup, p + keyEnd, static_cast<std::size_t>(stored));
      std::memset(key + dup + stored, pad, static_cast<std::size_t>(trail));
      recnos[at] = recno;
      prev = key;
    }
    return at;
  }

  static void Reverse(KeyList& list) {
    std::reverse(list.recnos.begin(), list.recnos.end());
    const std::size_t n = list.recnos.size(), len = static_cast<std::size_t>(list.keyLen);
    std::uint8_t* k = list.keys.data();
    for (std::size_t i = 0, j = n ? n - 1 : 0; i < j; ++i, --j) std::swap_ranges(k + i * len, k + (i + 1) * len, k + j * len);
  }

  const std::uint8_t* bytes_;
  std::vector<bool> used_;
};

}  // namespace

namespace {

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

std::vector<TagData> Parse(std::string_view fileBytes, const KeyTypeOf& keyTypeOf) {
  Reader reader(fileBytes);
  std::vector<TagData> tags;
  for (TagPlace& place : reader.ReadTags()) {
    ApplyKeyType(place.info, keyTypeOf);
    TagData tag;
    tag.keys = reader.ReadKeys(place);
    tag.info = std::move(place.info);
    tags.push_back(std::move(tag));
  }
  return tags;
}

std::vector<TagData> Parse(std::string_view fileBytes) { return Parse(fileBytes, KeyTypeOf{}); }

std::vector<TagInfo> ParseTags(std::string_view fileBytes) { return ParseTags(fileBytes, KeyTypeOf{}); }

std::vector<TagInfo> ParseTags(std::string_view fileBytes, const KeyTypeOf& keyTypeOf) {
  Reader reader(fileBytes);
  std::vector<TagInfo> infos;
  for (TagPlace& place : reader.ReadTags()) {
    ApplyKeyType(place.info, keyTypeOf);
    infos.push_back(std::move(place.info));
  }
  return infos;
}

TagData ParseTag(std::string_view fileBytes, std::string_view name, const KeyTypeOf& keyTypeOf) {
  Reader reader(fileBytes);
  for (TagPlace& place : reader.ReadTags()) {
    if (place.info.name != name) continue;
    ApplyKeyType(place.info, keyTypeOf);
    TagData tag;
    tag.keys = reader.ReadKeys(place);
    tag.info = std::move(place.info);
    return tag;
  }
  throw FormatError(Describe(Msg::CdxDamaged, {Describe(Msg::CdxNoTag, {name})}));
}

void CheckTagInfo(const TagInfo& info) { CheckInfo(info, StoredName(info.name)); }

FileWriter::FileWriter(Append append, Overwrite overwrite)
    : append_(std::move(append)), overwrite_(std::move(overwrite)) {
  // The directory's header, then one node kept for the directory's root.
  head_.assign(kHeaderSize + kNodeSize, '\0');
  append_(head_);
  size_ = static_cast<std::uint32_t>(head_.size());
}

void FileWriter::Add(const TagData& tag) {
  const std::string name = StoredName(tag.info.name);
  CheckInfo(tag.info, name);
  CheckKeys(tag, name);
  for (const std::string& other : names_)
    if (other == name) throw std::invalid_argument(Describe(Msg::CdxTagTwice, {name}));

  const TagInfo& info = tag.info;
  std::string chunk;
  chunk.reserve(kHeaderSize + tag.keys.keys.size() + 4 * tag.keys.size() + kNodeSize);
  chunk.resize(kHeaderSize, '\0');
  std::uint8_t options = kCompact | kCompound;
  if (info.unique) options |= kUnique;
  if (!info.forExpr.empty()) options |= kHasFor;
  auto* h = reinterpret_cast<std::uint8_t*>(chunk.data());
  WriteHeader(h, info.keyLen, options, info.descending, info.keyExpr, info.forExpr);
  KeySource src{tag.keys.keys.data(), tag.keys.recnos.data(), tag.keys.size(), info.keyLen, info.descending,
                PadByte(info.keyType)};
  NodeSpace space{chunk, size_};
  const std::uint32_t root = TreeWriter(space, src).Write();
  bytes::PutLe32(reinterpret_cast<std::uint8_t*>(chunk.data()) + kRoot, root);

  names_.push_back(name);
  headers_.push_back(size_);
  size_ += static_cast<std::uint32_t>(chunk.size());
  append_(chunk);
}

void FileWriter::Finish() {
  // The directory: names blank-padded, sorted by their bytes; its root in the
  // node kept for it, any further nodes at the end of the file.
  std::vector<std::size_t> byName(names_.size());
  for (std::size_t i = 0; i < byName.size(); ++i) byName[i] = i;
  std::sort(byName.begin(), byName.end(), [&](std::size_t a, std::size_t b) { return names_[a] < names_[b]; });
  std::vector<std::uint8_t> dirKeys;
  std::vector<std::uint32_t> dirRecNos;
  for (std::size_t i : byName) {
    std::string padded = names_[i];
    padded.resize(kMaxNameSize, ' ');
    dirKeys.insert(dirKeys.end(), padded.begin(), padded.end());
    dirRecNos.push_back(headers_[i]);
  }
  KeySource dir{dirKeys.data(), dirRecNos.data(), dirRecNos.size(), kMaxNameSize, false, 0x20};
  std::string tail;
  NodeSpace space{tail, size_, &head_};
  const std::uint32_t dirRoot = TreeWriter(space, dir, {static_cast<std::uint32_t>(kHeaderSize)}).Write();
  auto* h = reinterpret_cast<std::uint8_t*>(head_.data());
  WriteHeader(h, kMaxNameSize, kCompact | kCompound | kDirectory, false, {}, {});
  bytes::PutLe32(h + kRoot, dirRoot);
  if (!tail.empty()) append_(tail);
  size_ += static_cast<std::uint32_t>(tail.size());
  overwrite_(0, head_);
}

std::string Serialize(const std::vector<TagData>& tags) {
  std::vector<std::string> names;
  for (const TagData& tag : tags) {
    names.push_back(StoredName(tag.info.name));
    CheckInfo(tag.info, names.back());
    CheckKeys(tag, names.back());
  }
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t j = i + 1; j < names.size(); ++j)
      if (names[i] == names[j]) throw std::invalid_argument(Describe(Msg::CdxTagTwice, {names[i]}));

  std::size_t estimate = 2 * kHeaderSize + kNodeSize;
  for (const TagData& tag : tags) estimate += kHeaderSize + tag.keys.keys.size() + 4 * tag.keys.size() + kNodeSize;
  std::string out;
  out.reserve(estimate);
  FileWriter writer([&](std::string_view bytes) { out.append(bytes); },
                    [&](std::uint32_t offset, std::string_view bytes) {
                      std::copy(bytes.begin(), bytes.end(), out.begin() + offset);
                    });
  for (const TagData& tag : tags) writer.Add(tag);
  writer.Finish();
  return out;
}

}  // namespace platform::index::cdx
