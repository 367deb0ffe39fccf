// Writing CDX compound index files (layout in cdx.h): each tag's tree built
// from its keys in file order, then the directory of tags.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "platform/bytes/byte_order.h"
#include "platform/error/messages.h"
#include "platform/index/cdx.h"

namespace platform::index::cdx {

namespace {

using namespace layout;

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

}  // namespace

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
