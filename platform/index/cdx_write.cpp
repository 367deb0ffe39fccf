// Writing CDX compound index files (layout in cdx.h): each tag's tree built
// from its keys in file order, then the directory of tags.
#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/bytes/byte_order.h"
#include "platform/error/messages.h"
#include "platform/index/cdx.h"
#include "platform/thread/workers.h"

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

// Builds one B-tree from keys in file order with full leaves, and gives its
// nodes in the order of their offsets.
//
// Nodes are numbered in the order a one-pass writer needs them: a leaf's
// successor when the leaf is full, a parent when its first child is
// complete, a node's right sibling when the node is full. The tree is made in
// three steps, so that the leaves, nearly all of its bytes, can be made on
// several threads:
//  - each key's stored bytes after the key before it (depends only on those
//    two keys: made in ranges at the same time);
//  - where each leaf starts, from those sizes, and the place of every node in
//    the file, with the nodes above the leaves made whole (one cheap pass);
//  - the pages in the order of their offsets, a batch at a time: the leaves
//    of a batch made in ranges at the same time, each into its page, while
//    the batch before is handed on.
class TreeWriter {
 public:
  // Node 0 goes at `first`, node k >= 1 at base + (k - 1) * kNodeSize.
  TreeWriter(const KeySource& src, std::uint32_t first, std::uint32_t base, Workers* workers)
      : src_(src), first_(first), base_(base), workers_(workers) {}

  // Lays out the tree; answers the offset of its root.
  std::uint32_t Plan() {
    const std::size_t n = src_.count;
    const std::size_t ranges = workers_ ? workers_->Ranges() : 1;
    std::vector<std::uint32_t> maxRecNos(ranges, 0);
    stored_.resize(n);
    Workers::EachRange(workers_, ranges, n, [&](std::size_t p, std::size_t begin, std::size_t end) {
      std::uint32_t maxRecNo = 0;
      for (std::size_t i = begin; i < end; ++i) {
        maxRecNo = std::max(maxRecNo, src_.RecNo(i));
        stored_[i] = static_cast<std::uint8_t>(StoredAfter(i));
      }
      maxRecNos[p] = maxRecNo;
    });
    format_ = ChooseLeafFormat(src_.keyLen, *std::max_element(maxRecNos.begin(), maxRecNos.end()));
    maxInterior_ = kInteriorSpace / (src_.keyLen + 8);

    // Where the leaves start: marked among the sizes and counted, then
    // gathered, so that each list is made once at its size (lists grown step
    // by step left the heap holed).
    const std::size_t leaves = MarkLeafStarts();
    leafStart_.reserve(leaves + 1);
    leafStart_.push_back(0);
    for (std::size_t i = 1; i < n; ++i) {
      const void* mark = std::memchr(stored_.data() + i, kLeafStart, n - i);
      if (!mark) break;
      i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - stored_.data());
      leafStart_.push_back(i);
    }
    leafStart_.push_back(n);
    std::size_t interiors = 0;
    for (std::size_t level = leaves; level > 1; level = (level + maxInterior_ - 1) / maxInterior_)
      interiors += (level + maxInterior_ - 1) / maxInterior_;
    interior_.reserve(interiors * kNodeSize);
    interiorOrdinal_.reserve(interiors);
    leafPage_.reserve(leaves);
    leafPage_.push_back(NewNode());
    for (std::size_t j = 1; j < leaves; ++j) {
      leafPage_.push_back(NewNode());
      PushUp(0, leafStart_[j] - 1, leafPage_[j - 1]);
    }
    if (levels_.empty()) return leafPage_[0];
    PushUp(0, n - 1, leafPage_.back());
    for (std::size_t k = 0;; ++k) {
      const Interior node = levels_[k];
      FinishInterior(node, kNone);
      if (k + 1 == levels_.size()) {
        bytes::PutLe16(Node(node.index) + kAttributes, kRootNode);
        return node.page;
      }
      PushUp(k + 1, node.last, node.page);
    }
  }

  // Gives the nodes, in the order of their offsets, in batches of whole nodes.
  void Emit(const std::function<void(std::string_view)>& out) {
    std::string batch[2];
    std::string* ready = nullptr;  // the batch before, made and not yet given
    std::size_t ordinal = 0, leaf = 0, interior = 0;
    for (int turn = 0; ordinal < nodes_; turn ^= 1) {
      std::string& b = batch[turn];
      const std::size_t count = std::min(kBatchNodes, nodes_ - ordinal);
      b.resize(count * kNodeSize);
      // The nodes above the leaves are made already.
      const std::size_t firstLeaf = leaf;
      for (std::size_t k = ordinal; k < ordinal + count; ++k) {
        if (interior < interiorOrdinal_.size() && interiorOrdinal_[interior] == k) {
          std::memcpy(b.data() + (k - ordinal) * kNodeSize, interior_.data() + interior * kNodeSize, kNodeSize);
          ++interior;
        } else {
          ++leaf;
        }
      }
      // The leaves are made in ranges while the batch before is given.
      const std::size_t leaves = leaf - firstLeaf;
      const std::size_t ranges = workers_ ? std::max<std::size_t>(1, std::min(workers_->Ranges(), leaves)) : 1;
      auto* bytesOf = reinterpret_cast<std::uint8_t*>(b.data());
      auto fill = [this, bytesOf, ordinal, firstLeaf, leaves, ranges](std::size_t p) {
        const std::size_t end = firstLeaf + Workers::RangeBegin(leaves, ranges, p + 1);
        for (std::size_t j = firstLeaf + Workers::RangeBegin(leaves, ranges, p); j < end; ++j)
          FillLeaf(j, bytesOf + (Ordinal(leafPage_[j]) - ordinal) * kNodeSize);
      };
      if (workers_) workers_->Start(ranges, fill);
      else fill(0);
      if (ready) out(*ready);
      if (workers_) workers_->Wait();
      ready = &b;
      ordinal += count;
    }
    if (ready) out(*ready);
  }

 private:
  static constexpr std::size_t kBatchNodes = 2048;
  // Beyond any key's stored bytes (kMaxKeySize).
  static constexpr std::uint8_t kLeafStart = 0xFF;
  static_assert(kMaxKeySize < kLeafStart);

  struct Interior {
    std::uint32_t page = 0;
    std::size_t index = 0;  // among the nodes above the leaves
    int count = 0;
    std::size_t last = 0;  // source position of the last key under the node
  };

  // Marks the first key of each leaf but the first in stored_ (its size after
  // the key before is not needed: a leaf's first key is stored whole), each
  // leaf as full as its keys allow (an empty leaf holds any key); answers the
  // leaves, at least one.
  std::size_t MarkLeafStarts() {
    const std::size_t n = src_.count;
    std::size_t leaves = 1;
    int used = n ? format_.bytes + src_.keyLen - Trail(src_.Key(0)) : 0;
    for (std::size_t i = 1; i < n; ++i) {
      const int add = format_.bytes + stored_[i];
      if (used + add <= kLeafSpace) {
        used += add;
        continue;
      }
      stored_[i] = kLeafStart;
      ++leaves;
      used = format_.bytes + src_.keyLen - Trail(src_.Key(i));
    }
    return leaves;
  }

  int Trail(const std::uint8_t* key) const {
    int trail = 0;
    while (trail < src_.keyLen && key[src_.keyLen - 1 - trail] == src_.pad) ++trail;
    return trail;
  }

  // The bytes key i keeps in a leaf after key i - 1: without its trailing pad
  // bytes and the bytes it shares with key i - 1.
  int StoredAfter(std::size_t i) const {
    const int keyLen = src_.keyLen;
    const std::uint8_t* key = src_.Key(i);
    const int trail = Trail(key);
    int dup = 0;
    if (i > 0) {
      const std::uint8_t* prev = src_.Key(i - 1);
      while (dup < keyLen - trail && key[dup] == prev[dup]) ++dup;
    }
    return keyLen - dup - trail;
  }

  std::uint32_t NewNode() {
    const std::size_t k = nodes_++;
    return k == 0 ? first_ : static_cast<std::uint32_t>(base_ + (k - 1) * kNodeSize);
  }
  std::size_t Ordinal(std::uint32_t page) const { return page == first_ ? 0 : (page - base_) / kNodeSize + 1; }

  std::uint8_t* Node(std::size_t index) { return reinterpret_cast<std::uint8_t*>(interior_.data()) + index * kNodeSize; }

  // Leaf j, whole, into its node's bytes.
  void FillLeaf(std::size_t j, std::uint8_t* p) const {
    const std::size_t leaves = leafPage_.size();
    std::memset(p, 0, kNodeSize);
    const std::size_t begin = leafStart_[j], end = leafStart_[j + 1];
    bytes::PutLe16(p + kAttributes, leaves == 1 ? kLeafNode | kRootNode : kLeafNode);
    bytes::PutLe32(p + kLeft, j > 0 ? leafPage_[j - 1] : kNone);
    bytes::PutLe32(p + kRight, j + 1 < leaves ? leafPage_[j + 1] : kNone);
    bytes::PutLe32(p + kRecMask, Mask(format_.recBits));
    p[kDupMask] = static_cast<std::uint8_t>(Mask(format_.dupBits));
    p[kTrailMask] = static_cast<std::uint8_t>(Mask(format_.trailBits));
    p[kRecBits] = static_cast<std::uint8_t>(format_.recBits);
    p[kDupBits] = static_cast<std::uint8_t>(format_.dupBits);
    p[kTrailBits] = static_cast<std::uint8_t>(format_.trailBits);
    p[kEntryBytes] = static_cast<std::uint8_t>(format_.bytes);
    const int keyLen = src_.keyLen;
    std::uint8_t* e = p + kLeafEntries;
    int keyEnd = kNodeSize;
    for (std::size_t i = begin; i < end; ++i, e += format_.bytes) {
      const std::uint8_t* key = src_.Key(i);
      const int trail = Trail(key);
      const int stored = i == begin ? keyLen - trail : stored_[i];
      const int dup = keyLen - trail - stored;
      std::uint64_t entry = std::uint64_t{src_.RecNo(i)} | std::uint64_t(dup) << format_.recBits |
                            std::uint64_t(trail) << (format_.recBits + format_.dupBits);
      for (int b = 0; b < format_.bytes; ++b, entry >>= 8) e[b] = static_cast<std::uint8_t>(entry);
      keyEnd -= stored;
      std::memcpy(p + keyEnd, key + dup, static_cast<std::size_t>(stored));
    }
    const auto count = static_cast<int>(end - begin);
    bytes::PutLe16(p + kKeyCount, static_cast<unsigned>(count));
    bytes::PutLe16(p + kFreeSpace, static_cast<unsigned>(keyEnd - kLeafEntries - count * format_.bytes));
  }

  Interior NewInterior(std::uint32_t left) {
    const std::uint32_t page = NewNode();
    Interior node{page, interiorOrdinal_.size(), 0, 0};
    interiorOrdinal_.push_back(Ordinal(page));
    interior_.resize(interior_.size() + kNodeSize, '\0');
    std::uint8_t* p = Node(node.index);
    bytes::PutLe16(p + kAttributes, 0);
    bytes::PutLe32(p + kLeft, left);
    return node;
  }

  void FinishInterior(const Interior& node, std::uint32_t right) {
    std::uint8_t* p = Node(node.index);
    bytes::PutLe16(p + kKeyCount, static_cast<unsigned>(node.count));
    bytes::PutLe32(p + kRight, right);
  }

  // Enters a finished child (its last key and its offset) into the node of
  // the given level above the leaves, opening the level or the node's right
  // sibling as needed.
  void PushUp(std::size_t level, std::size_t last, std::uint32_t child) {
    if (level == levels_.size()) levels_.push_back(NewInterior(kNone));
    if (levels_[level].count == maxInterior_) {
      const Interior full = levels_[level];
      const Interior next = NewInterior(full.page);
      FinishInterior(full, next.page);
      PushUp(level + 1, full.last, full.page);
      levels_[level] = next;
    }
    Interior& node = levels_[level];
    std::uint8_t* e = Node(node.index) + kInteriorEntries + node.count * (src_.keyLen + 8);
    std::memcpy(e, src_.Key(last), static_cast<std::size_t>(src_.keyLen));
    bytes::PutBe32(e + src_.keyLen, src_.RecNo(last));
    bytes::PutBe32(e + src_.keyLen + 4, child);
    ++node.count;
    node.last = last;
  }

  const KeySource& src_;
  std::uint32_t first_ = 0, base_ = 0;
  Workers* workers_ = nullptr;
  LeafFormat format_;
  int maxInterior_ = 0;

  std::vector<std::uint8_t> stored_;       // by key: its stored bytes after the key before it
  std::vector<std::size_t> leafStart_;     // by leaf: its first key; then the key count
  std::vector<std::uint32_t> leafPage_;    // by leaf: its offset
  std::size_t nodes_ = 0;                  // nodes numbered so far
  std::string interior_;                   // the nodes above the leaves, in the order of their offsets
  std::vector<std::size_t> interiorOrdinal_;  // their numbers among all nodes
  std::vector<Interior> levels_;           // [0]: the parents of the leaves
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

FileWriter::FileWriter(Append append, Overwrite overwrite, int threads)
    : append_(std::move(append)), overwrite_(std::move(overwrite)), threads_(std::max(1, threads)) {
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
  std::string header(kHeaderSize, '\0');
  std::uint8_t options = kCompact | kCompound;
  if (info.unique) options |= kUnique;
  if (!info.forExpr.empty()) options |= kHasFor;
  auto* h = reinterpret_cast<std::uint8_t*>(header.data());
  WriteHeader(h, info.keyLen, options, info.descending, info.keyExpr, info.forExpr);
  KeySource src{tag.keys.keys.data(), tag.keys.recnos.data(), tag.keys.size(), info.keyLen, info.descending,
                PadByte(info.keyType)};
  // The helpers live while the tag is written.
  std::optional<Workers> workers;
  if (const int used = Workers::ThreadsFor(src.count, kMinKeysPerThread, threads_); used > 1) workers.emplace(used);
  const std::uint32_t firstNode = size_ + kHeaderSize;
  TreeWriter tree(src, firstNode, firstNode + kNodeSize, workers ? &*workers : nullptr);
  bytes::PutLe32(h + kRoot, tree.Plan());

  names_.push_back(name);
  headers_.push_back(size_);
  append_(header);
  size_ += kHeaderSize;
  tree.Emit([&](std::string_view nodes) {
    append_(nodes);
    size_ += static_cast<std::uint32_t>(nodes.size());
  });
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
  // The root in the node kept for it, any further nodes at the end.
  TreeWriter tree(dir, kHeaderSize, size_, nullptr);
  const std::uint32_t dirRoot = tree.Plan();
  std::string nodes;
  tree.Emit([&](std::string_view bytes) { nodes.append(bytes); });
  std::copy(nodes.begin(), nodes.begin() + kNodeSize, head_.begin() + kHeaderSize);
  auto* h = reinterpret_cast<std::uint8_t*>(head_.data());
  WriteHeader(h, kMaxNameSize, kCompact | kCompound | kDirectory, false, {}, {});
  bytes::PutLe32(h + kRoot, dirRoot);
  if (nodes.size() > static_cast<std::size_t>(kNodeSize)) append_(std::string_view(nodes).substr(kNodeSize));
  size_ += static_cast<std::uint32_t>(nodes.size() - kNodeSize);
  overwrite_(0, head_);
}

std::string Serialize(const std::vector<TagData>& tags, int threads) {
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
                    },
                    threads);
  for (const TagData& tag : tags) writer.Add(tag);
  writer.Finish();
  return out;
}

}  // namespace platform::index::cdx
