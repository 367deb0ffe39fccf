// Writing NTX index files from keys in index order, bottom-up: leaves are
// filled to the brim, the key after a full page goes up a level as the
// separator, and a page is numbered when it is complete. At the end the last
// page of each level, if it is less than half full, shares keys with its left
// neighbour so that every page but the root holds at least half a page.
#include <array>
#include <cstring>
#include <vector>

#include "platform/bytes/byte_order.h"
#include "platform/error/messages.h"
#include "platform/index/ntx.h"
#include "platform/value/value.h"

namespace platform::index::ntx {
namespace {

[[noreturn]] void Unwritable(const std::string& what) { throw std::invalid_argument(Describe(Msg::NtxIndex, {what})); }

using PageBytes = std::array<std::uint8_t, kPageSize>;

// The page geometry of one order and the bottom-up building of its tree.
class TreeWriter {
 public:
  TreeWriter(const TagInfo& info, int keySize, std::string& out)
      : info_(info), keySize_(keySize), itemSize_(keySize + 8), maxItems_(layout::MaxItems(keySize + 8)),
        firstItem_(2 + 2 * (maxItems_ + 1)), out_(out) {
    blank_.fill(0);
    for (int s = 0; s <= maxItems_; ++s) bytes::PutLe16(blank_.data() + 2 + 2 * s, static_cast<unsigned>(ItemAt(s)));
  }

  int maxItems() const { return maxItems_; }

  void AddKey(const std::uint8_t* key, std::uint32_t recno) {
    if (levels_.empty()) NewLevel();
    Level& leaf = levels_[0];
    if (leaf.count < maxItems_) {
      std::uint8_t* item = leaf.page.data() + ItemAt(leaf.count++);
      bytes::PutLe32(item + 4, recno);
      KeyToText(info_, key, item + 8);
      return;
    }
    std::array<std::uint8_t, kMaxKeySize> text;
    KeyToText(info_, key, text.data());
    AddSeparator(0, 0, recno, text.data());
  }

  // Completes the last page of every level; answers the root's offset.
  std::uint32_t Finish() {
    if (levels_.empty()) NewLevel();
    std::uint32_t right = 0;  // the completed page of the level below
    const std::size_t top = levels_.size() - 1;
    for (std::size_t level = 0; level <= top; ++level) {
      if (level < top && levels_[level].count < maxItems_ / 2 && levels_[level].lastClosed != 0)
        ShareWithLeftNeighbour(level);
      right = Close(levels_[level], right);
    }
    return right;
  }

 private:
  struct Level {
    PageBytes page;
    int count = 0;
    std::uint32_t lastClosed = 0;  // offset of this level's last completed page
  };

  int ItemAt(int slot) const { return firstItem_ + slot * itemSize_; }

  void NewLevel() {
    levels_.emplace_back();
    levels_.back().page = blank_;
  }

  // A separator (its left child completed just before) arrives at `level`+1
  // because the page at `level` was full: complete that page and go up.
  void AddSeparator(std::size_t level, std::uint32_t rightOfFull, std::uint32_t recno,
                    const std::uint8_t* text) {
    for (;;) {
      Level& full = levels_[level];
      std::uint32_t child = Close(full, rightOfFull);
      full.lastClosed = child;
      full.page = blank_;
      full.count = 0;
      ++level;
      if (level == levels_.size()) NewLevel();
      Level& up = levels_[level];
      if (up.count < maxItems_) {
        std::uint8_t* item = up.page.data() + ItemAt(up.count++);
        bytes::PutLe32(item, child);
        bytes::PutLe32(item + 4, recno);
        std::memcpy(item + 8, text, static_cast<std::size_t>(keySize_));
        return;
      }
      rightOfFull = child;
    }
  }

  // Appends the page to the file; answers its offset.
  std::uint32_t Close(Level& lv, std::uint32_t rightChild) {
    bytes::PutLe16(lv.page.data(), static_cast<unsigned>(lv.count));
    bytes::PutLe32(lv.page.data() + ItemAt(lv.count), rightChild);
    std::uint32_t offset = nextPage_++ * kPageSize;
    out_.append(reinterpret_cast<const char*>(lv.page.data()), kPageSize);
    return offset;
  }

  // The last page of `level` is short: pool its items with its left
  // neighbour's and the separator between them, and split the pool in two.
  // The separator is the last item of the nearest level above that has one.
  void ShareWithLeftNeighbour(std::size_t level) {
    std::size_t sepLevel = level + 1;
    while (sepLevel < levels_.size() && levels_[sepLevel].count == 0) ++sepLevel;
    if (sepLevel == levels_.size()) return;
    Level& lv = levels_[level];
    Level& above = levels_[sepLevel];
    auto* left = reinterpret_cast<std::uint8_t*>(out_.data()) + lv.lastClosed;
    std::uint8_t* sep = above.page.data() + ItemAt(above.count - 1);

    // The pool, item by item: (child, record number, key); the child of the
    // separator's place is the left neighbour's rightmost child.
    const int leftCount = bytes::Le16(left);
    const int total = leftCount + 1 + lv.count;
    std::vector<std::uint8_t> pool(static_cast<std::size_t>(total) * itemSize_);
    auto poolItem = [&](int i) { return pool.data() + static_cast<std::size_t>(i) * itemSize_; };
    auto slotOf = [](const std::uint8_t* page, int s) { return page + bytes::Le16(page + 2 + 2 * s); };
    for (int i = 0; i < leftCount; ++i) std::memcpy(poolItem(i), slotOf(left, i), itemSize_);
    bytes::PutLe32(poolItem(leftCount), bytes::Le32(slotOf(left, leftCount)));
    std::memcpy(poolItem(leftCount) + 4, sep + 4, static_cast<std::size_t>(itemSize_ - 4));
    for (int i = 0; i < lv.count; ++i) std::memcpy(poolItem(leftCount + 1 + i), lv.page.data() + ItemAt(i), itemSize_);

    const int keep = total / 2;
    PageBytes page = blank_;
    for (int i = 0; i < keep; ++i) std::memcpy(page.data() + ItemAt(i), poolItem(i), itemSize_);
    bytes::PutLe16(page.data(), static_cast<unsigned>(keep));
    bytes::PutLe32(page.data() + ItemAt(keep), bytes::Le32(poolItem(keep)));
    std::memcpy(left, page.data(), kPageSize);

    std::memcpy(sep + 4, poolItem(keep) + 4, static_cast<std::size_t>(itemSize_ - 4));

    lv.page = blank_;
    lv.count = total - 1 - keep;
    for (int i = 0; i < lv.count; ++i) std::memcpy(lv.page.data() + ItemAt(i), poolItem(keep + 1 + i), itemSize_);
  }

  const TagInfo& info_;
  const int keySize_;
  const int itemSize_;
  const int maxItems_;
  const int firstItem_;
  std::string& out_;
  PageBytes blank_;
  std::vector<Level> levels_;
  std::uint32_t nextPage_ = 1;
};

void PutText(std::uint8_t* header, int at, const std::string& text, int field, const char* what) {
  if (static_cast<int>(text.size()) > field) Unwritable(std::string(what) + " is longer than " + std::to_string(field) + " bytes");
  std::memcpy(header + at, text.data(), text.size());
}

// The stored key size of an order, checked against its key list.
int StoredKeySize(const TagData& tag) {
  const TagInfo& info = tag.info;
  int memoryLen = 0, stored = 0;
  switch (info.keyType) {
    case 'C': memoryLen = stored = info.keyLen; break;
    case 'N': memoryLen = 8; stored = info.textLen; break;
    case 'D': memoryLen = 8; stored = 8; break;
    case 'L': memoryLen = 1; stored = 1; break;
    default: Unwritable(Describe(Msg::NtxUnknownKeyType, {std::string(1, info.keyType)}));
  }
  if (stored < 1 || stored > kMaxKeySize)
    Unwritable(Describe(Msg::NtxKeySizeRange, {std::to_string(stored), std::to_string(kMaxKeySize)}));
  if (tag.keys.keyLen != memoryLen || (info.keyType != 'C' && info.keyLen != 0 && info.keyLen != memoryLen))
    Unwritable(Describe(Msg::NtxKeyListWidth, {std::to_string(tag.keys.keyLen), std::string(1, info.keyType),
                                               std::to_string(memoryLen)}));
  if (tag.keys.keys.size() != tag.keys.size() * static_cast<std::size_t>(memoryLen))
    Unwritable(Describe(Msg::NtxKeyListBytes, {std::to_string(tag.keys.keys.size()), std::to_string(tag.keys.size())}));
  return stored;
}

}  // namespace

std::string Serialize(const TagData& tag) {
  const TagInfo& info = tag.info;
  const int keySize = StoredKeySize(tag);
  const int decimals = info.keyType == 'N' ? info.textDec : 0;

  std::string out(kPageSize, '\0');
  TreeWriter tree(info, keySize, out);
  const std::size_t n = tag.keys.size();
  const std::size_t perPage = static_cast<std::size_t>(tree.maxItems());
  out.reserve((n / perPage + n / (perPage * perPage / 2) + 16) * kPageSize);
  for (std::size_t i = 0; i < n; ++i) {
    if (tag.keys.recnos[i] == 0) Unwritable(Describe(Msg::NtxRecordNumberZero));
    tree.AddKey(tag.keys.key(i), tag.keys.recnos[i]);
  }
  const std::uint32_t root = tree.Finish();

  auto* h = reinterpret_cast<std::uint8_t*>(out.data());
  std::uint16_t signature = layout::kSignatureDefault;
  if (!info.forExpr.empty()) signature |= layout::kSignatureForFlag;
  bytes::PutLe16(h + layout::kSignature, signature);
  bytes::PutLe16(h + layout::kVersion, 1);
  bytes::PutLe32(h + layout::kRoot, root);
  bytes::PutLe32(h + layout::kNextFree, 0);
  bytes::PutLe16(h + layout::kItemSize, static_cast<unsigned>(keySize + 8));
  bytes::PutLe16(h + layout::kKeySize, static_cast<unsigned>(keySize));
  bytes::PutLe16(h + layout::kKeyDecimals, static_cast<unsigned>(decimals));
  bytes::PutLe16(h + layout::kMaxItems, static_cast<unsigned>(tree.maxItems()));
  bytes::PutLe16(h + layout::kHalfPage, static_cast<unsigned>(tree.maxItems() / 2));
  PutText(h, layout::kKeyExpr, info.keyExpr, kMaxExpressionSize, "key expression");
  h[layout::kUnique] = info.unique ? 1 : 0;
  h[layout::kDescending] = info.descending ? 1 : 0;
  PutText(h, layout::kForExpr, info.forExpr, kMaxExpressionSize, "FOR expression");
  std::string name = Upper(info.name.substr(0, kMaxNameSize));
  PutText(h, layout::kName, name, kMaxNameSize, "order name");
  return out;
}

}  // namespace platform::index::ntx
