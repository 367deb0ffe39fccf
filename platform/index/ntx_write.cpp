// Writing NTX index files from keys in index order, bottom-up: leaves are
// filled to the brim, the key after a full page goes up a level as the
// separator, and a page is numbered when it is complete. At the end the last
// page of each level, if it is less than half full, shares keys with its left
// neighbour so that every page but the root holds at least half a page.
//
// A page's layout depends only on the key size, so the tree is planned first
// at the size of pages, not of keys: a leaf is a run of keys, and only the
// separators are converted and laid into the pages above the leaves (about
// one key in a page's worth), which are made whole. The leaves, nearly all of
// the file, are then filled in the order of their pages a batch at a time,
// in ranges on the order threads, while the batch before is handed on.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "platform/bytes/byte_order.h"
#include "platform/error/messages.h"
#include "platform/index/ntx.h"
#include "platform/thread/workers.h"
#include "platform/value/value.h"

namespace platform::index::ntx {
namespace {

[[noreturn]] void Unwritable(const std::string& what) { throw std::invalid_argument(Describe(Msg::NtxIndex, {what})); }

using PageBytes = std::array<std::uint8_t, kPageSize>;

// The first key that cannot be written, by its place in the order: the file
// is refused for that one whichever thread met it, as on one thread.
struct FirstFailure {
  std::size_t key = SIZE_MAX;
  std::exception_ptr error;

  void Note(std::size_t at, std::exception_ptr e) {
    if (at < key) key = at, error = std::move(e);
  }
  void Take(FirstFailure& other) {
    if (other.error) Note(other.key, std::move(other.error));
    other = {};
  }
};

// The page geometry of one order, the plan of its tree and the making of its
// pages.
class TreeWriter {
 public:
  TreeWriter(const TagData& tag, int keySize, Workers* workers)
      : tag_(tag), keySize_(keySize), itemSize_(keySize + 8), maxItems_(layout::MaxItems(keySize + 8)),
        firstItem_(2 + 2 * (maxItems_ + 1)), workers_(workers) {
    blank_.fill(0);
    for (int s = 0; s <= maxItems_; ++s) bytes::PutLe16(blank_.data() + 2 + 2 * s, static_cast<unsigned>(ItemAt(s)));
  }

  int maxItems() const { return maxItems_; }
  std::size_t Pages() const { return nextPage_ - 1; }

  // Lays out the tree, the last pages' sharing included; answers the root's
  // offset.
  std::uint32_t Plan() {
    const std::size_t n = tag_.keys.size();
    const auto m = static_cast<std::size_t>(maxItems_);
    const std::size_t leaves = n / (m + 1) + 1;
    leafFirst_.reserve(leaves);
    leafCount_.reserve(leaves);
    leafOrdinal_.reserve(leaves);
    std::size_t interiors = 0;
    for (std::size_t level = leaves; level > 1; level = level / (m + 1) + 1) interiors += level / (m + 1) + 1;
    interior_.reserve(interiors);
    interiorOrdinal_.reserve(interiors);

    levels_.emplace_back();
    // A full leaf is closed when the key after it arrives: that key goes up.
    std::size_t at = 0;
    while (n - at > m) {
      levels_[0].first = at;
      levels_[0].count = maxItems_;
      std::array<std::uint8_t, kMaxKeySize> text;
      ConvertNoted(at + m, text.data());
      AddSeparator(0, 0, tag_.keys.recnos[at + m], text.data());
      at += m + 1;
    }
    levels_[0].first = at;
    levels_[0].count = static_cast<int>(n - at);
    return Finish();
  }

  // Gives the pages after the header, in the order of their offsets, in
  // batches of whole pages. Throws what the first key that cannot be written
  // throws, once every key before it has been met.
  void Emit(const std::function<void(std::string_view)>& out) {
    const std::size_t pages = Pages();
    std::string batch[2];
    std::string* ready = nullptr;  // the batch before, made and not yet given
    std::size_t ordinal = 1, leaf = 0, interior = 0;
    const std::size_t ranges = workers_ ? workers_->Ranges() : 1;
    std::vector<FirstFailure> failures(ranges);
    for (int turn = 0; ordinal <= pages; turn ^= 1) {
      std::string& b = batch[turn];
      const std::size_t count = std::min(kBatchPages, pages + 1 - ordinal);
      b.resize(count * kPageSize);
      auto* bytesOf = reinterpret_cast<std::uint8_t*>(b.data());
      // The pages above the leaves are made already.
      const std::size_t firstLeaf = leaf;
      for (std::size_t k = ordinal; k < ordinal + count; ++k) {
        if (interior < interiorOrdinal_.size() && interiorOrdinal_[interior] == k) {
          std::memcpy(bytesOf + (k - ordinal) * kPageSize, interior_[interior].data(), kPageSize);
          ++interior;
        } else {
          ++leaf;
        }
      }
      // The leaves are filled in ranges while the batch before is given.
      const std::size_t leaves = leaf - firstLeaf;
      const std::size_t parts = std::max<std::size_t>(1, std::min(ranges, leaves));
      auto fill = [this, bytesOf, ordinal, firstLeaf, leaves, parts, &failures](std::size_t p) {
        const std::size_t end = firstLeaf + Workers::RangeBegin(leaves, parts, p + 1);
        for (std::size_t j = firstLeaf + Workers::RangeBegin(leaves, parts, p); j < end; ++j)
          FillLeaf(j, bytesOf + (leafOrdinal_[j] - ordinal) * kPageSize, failures[p]);
      };
      if (workers_) workers_->Start(parts, fill);
      else fill(0);
      if (ready) out(*ready);
      if (workers_) workers_->Wait();
      for (FirstFailure& f : failures) planFailure_.Take(f);
      // Every key before the end of this batch's last leaf has been met: the
      // leaves' keys here or before, the separators in the plan.
      const std::size_t met = leaves ? leafFirst_[leaf - 1] + leafCount_[leaf - 1] : 0;
      if (planFailure_.error && planFailure_.key < met) std::rethrow_exception(planFailure_.error);
      ready = &b;
      ordinal += count;
    }
    if (planFailure_.error) std::rethrow_exception(planFailure_.error);
    if (ready) out(*ready);
  }

 private:
  static constexpr std::size_t kBatchPages = 1024;

  // A level of the tree as it is being built. Above the leaves the open page
  // is made in `page`; a leaf is only its run of keys, from `first`.
  struct Level {
    PageBytes page;
    int count = 0;
    std::size_t first = 0;
    std::uint32_t lastClosed = 0;  // offset of this level's last completed page
    std::size_t lastIndex = 0;     // and its place among the leaves or the pages above them
  };

  int ItemAt(int slot) const { return firstItem_ + slot * itemSize_; }

  // The stored text of key i, a key whose record number is 0 refused first.
  void Convert(std::size_t i, std::uint8_t* out) const {
    if (tag_.keys.recnos[i] == 0) Unwritable(Describe(Msg::NtxRecordNumberZero));
    KeyToText(tag_.info, tag_.keys.key(i), out);
  }
  // The same in the plan: a key that cannot be written is noted, so that
  // the first such key in the order is the one the file is refused for.
  void ConvertNoted(std::size_t i, std::uint8_t* out) {
    try {
      Convert(i, out);
    } catch (...) {
      planFailure_.Note(i, std::current_exception());
    }
  }

  void NewLevel() {
    levels_.emplace_back();
    levels_.back().page = blank_;
  }

  // A separator (its left child completed just before) arrives at `level`+1
  // because the page at `level` was full: complete that page and go up.
  void AddSeparator(std::size_t level, std::uint32_t rightOfFull, std::uint32_t recno,
                    const std::uint8_t* text) {
    for (;;) {
      std::uint32_t child = Close(level, rightOfFull);
      Level& full = levels_[level];
      full.lastClosed = child;
      if (level > 0) full.page = blank_;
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

  // Completes the last page of every level; answers the root's offset.
  std::uint32_t Finish() {
    std::uint32_t right = 0;  // the completed page of the level below
    const std::size_t top = levels_.size() - 1;
    for (std::size_t level = 0; level <= top; ++level) {
      if (level < top && levels_[level].count < maxItems_ / 2 && levels_[level].lastClosed != 0)
        ShareWithLeftNeighbour(level);
      right = Close(level, right);
    }
    return right;
  }

  // Numbers the open page of `level` and keeps it (a leaf as its run of
  // keys); answers its offset.
  std::uint32_t Close(std::size_t level, std::uint32_t rightChild) {
    Level& lv = levels_[level];
    const std::uint32_t ordinal = nextPage_++;
    if (level == 0) {
      lv.lastIndex = leafFirst_.size();
      leafFirst_.push_back(lv.first);
      leafCount_.push_back(static_cast<std::uint16_t>(lv.count));
      leafOrdinal_.push_back(ordinal);
    } else {
      bytes::PutLe16(lv.page.data(), static_cast<unsigned>(lv.count));
      bytes::PutLe32(lv.page.data() + ItemAt(lv.count), rightChild);
      lv.lastIndex = interior_.size();
      interior_.push_back(lv.page);
      interiorOrdinal_.push_back(ordinal);
    }
    return ordinal * kPageSize;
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
    std::uint8_t* sep = above.page.data() + ItemAt(above.count - 1);
    if (level == 0) {
      // The left leaf, the separator and the last leaf are one run of keys
      // (nothing went up after the separator): split it anew.
      const std::size_t begin = leafFirst_[lv.lastIndex];
      const std::size_t total = tag_.keys.size() - begin;
      const std::size_t keep = total / 2;
      leafCount_[lv.lastIndex] = static_cast<std::uint16_t>(keep);
      bytes::PutLe32(sep + 4, tag_.keys.recnos[begin + keep]);
      ConvertNoted(begin + keep, sep + 8);
      lv.first = begin + keep + 1;
      lv.count = static_cast<int>(total - 1 - keep);
      return;
    }
    std::uint8_t* left = interior_[lv.lastIndex].data();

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

  // Leaf j, whole, into its page's bytes; the first key of the range that
  // cannot be written is noted and ends the range.
  void FillLeaf(std::size_t j, std::uint8_t* p, FirstFailure& failure) const {
    if (failure.error) return;
    std::memcpy(p, blank_.data(), kPageSize);
    const std::size_t first = leafFirst_[j];
    const int count = leafCount_[j];
    bytes::PutLe16(p, static_cast<unsigned>(count));
    for (int s = 0; s < count; ++s) {
      std::uint8_t* item = p + ItemAt(s);
      bytes::PutLe32(item + 4, tag_.keys.recnos[first + s]);
      try {
        Convert(first + s, item + 8);
      } catch (...) {
        failure.Note(first + s, std::current_exception());
        return;
      }
    }
  }

  const TagData& tag_;
  const int keySize_;
  const int itemSize_;
  const int maxItems_;
  const int firstItem_;
  Workers* workers_ = nullptr;
  PageBytes blank_;
  std::vector<Level> levels_;
  std::uint32_t nextPage_ = 1;
  FirstFailure planFailure_;

  std::vector<std::size_t> leafFirst_;       // by leaf: its first key
  std::vector<std::uint16_t> leafCount_;     // and how many
  std::vector<std::uint32_t> leafOrdinal_;   // and its page's number
  std::vector<PageBytes> interior_;          // the pages above the leaves, complete, in the order of their numbers
  std::vector<std::uint32_t> interiorOrdinal_;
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

std::string Serialize(const TagData& tag, int threads) {
  const TagInfo& info = tag.info;
  const int keySize = StoredKeySize(tag);
  const int decimals = info.keyType == 'N' ? info.textDec : 0;

  // The helpers live while the file is made.
  std::optional<Workers> workers;
  if (const int used = Workers::ThreadsFor(tag.keys.size(), kMinKeysPerThread, threads); used > 1) workers.emplace(used);
  TreeWriter tree(tag, keySize, workers ? &*workers : nullptr);
  const std::uint32_t root = tree.Plan();
  std::string out(kPageSize, '\0');
  out.reserve((tree.Pages() + 1) * kPageSize);
  tree.Emit([&](std::string_view pages) { out.append(pages); });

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
