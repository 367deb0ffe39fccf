// Reading NTX index files: the header and an in-order walk of the page tree,
// checking every page before it is used.
#include "platform/index/ntx.h"

#include <cstring>
#include <vector>

#include "platform/bytes/byte_order.h"
#include "platform/error/messages.h"

namespace platform::index::ntx {
namespace {

// Looks for the zero only within `field` bytes, so a field filled to its end comes back whole and
// nothing past it is read.
std::string ZeroTerminated(const std::uint8_t* p, std::size_t field) {
  const void* end = std::memchr(p, 0, field);
  std::size_t n = end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - p) : field;
  return std::string(reinterpret_cast<const char*>(p), n);
}

[[noreturn]] void Damaged(const std::string& what) { throw FormatError(Describe(Msg::NtxIndex, {what})); }

// The 16-bit sizes are widened to int, so the products and sums checked below cannot overflow.
struct Header {
  TagInfo info;
  std::uint32_t root = 0;
  int itemSize = 0;
  int keySize = 0;
  int maxItems = 0;
};

Header ReadHeaderFields(std::string_view file) {
  // One whole page must be there before any field is read; every header offset lies inside it.
  if (file.size() < static_cast<std::size_t>(kPageSize)) Damaged(Describe(Msg::NtxShort));
  auto* h = reinterpret_cast<const std::uint8_t*>(file.data());
  std::uint16_t signature = bytes::Le16(h + layout::kSignature);
  // Known flag bits only; files whose offsets count pages, or that hold
  // several orders, are another layout.
  if ((signature & 0x0002) == 0 || (signature & ~0x003F) != 0)
    Damaged(Describe(Msg::NtxSignature, {std::to_string(signature)}));
  Header hd;
  hd.root = bytes::Le32(h + layout::kRoot);
  hd.itemSize = bytes::Le16(h + layout::kItemSize);
  hd.keySize = bytes::Le16(h + layout::kKeySize);
  hd.maxItems = bytes::Le16(h + layout::kMaxItems);
  if (hd.keySize < 1 || hd.keySize > kMaxKeySize) Damaged(Describe(Msg::NtxKeySize, {std::to_string(hd.keySize)}));
  if (hd.itemSize != hd.keySize + 8) Damaged(Describe(Msg::NtxItemSize));
  // A page needs 2 bytes for its count, then an offset and an item for each of maxItems + 1 slots.
  // With 10-byte keys an item takes 18 bytes, so 50 items fit (2 + 51 * 20 = 1022) and 51 do not.
  if (hd.maxItems < 1 || 2 + (hd.maxItems + 1) * (hd.itemSize + 2) > kPageSize)
    Damaged(Describe(Msg::NtxItemsPerPage, {std::to_string(hd.maxItems)}));
  // Page 0 is the header, so a root starts at 1024 or later, on a page boundary, with a full page
  // behind it. A file of the header alone fails here.
  if (hd.root < static_cast<std::uint32_t>(kPageSize) || hd.root % kPageSize != 0 ||
      hd.root > file.size() - kPageSize)
    Damaged(Describe(Msg::NtxRootOutside, {std::to_string(hd.root)}));
  TagInfo& info = hd.info;
  info.name = ZeroTerminated(h + layout::kName, layout::kNameField);
  info.keyExpr = ZeroTerminated(h + layout::kKeyExpr, kMaxExpressionSize + 1);
  info.forExpr = ZeroTerminated(h + layout::kForExpr, kMaxExpressionSize + 1);
  info.keyType = 'C';
  info.keyLen = hd.keySize;
  info.textLen = hd.keySize;
  info.textDec = bytes::Le16(h + layout::kKeyDecimals);
  info.unique = h[layout::kUnique] != 0;
  info.descending = h[layout::kDescending] != 0;
  return hd;
}

// One page on the walk: its items are visited child, key, child, key, ... child.
struct Frame {
  const std::uint8_t* page;
  int count;
  int next;       // slot whose child is visited next
  bool emitNext;  // the key before slot `next` is due on return from its child
  bool leaf;
  int depth;
};

class TreeReader {
 public:
  TreeReader(std::string_view file, const Header& hd, char keyType, KeyList& out)
      : file_(file), hd_(hd), keyType_(keyType), out_(out), visited_(file.size() / kPageSize, false) {}

  // Keeps its own stack instead of recursing. An interior page with 2 keys goes child 0, key 0,
  // child 1, key 1, child 2, and is then popped.
  void Walk() {
    std::vector<Frame> stack;
    stack.push_back(Open(hd_.root, 0));
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.leaf) {
        for (int s = 0; s < f.count; ++s) Emit(Item(f, s));
        stack.pop_back();
        continue;
      }
      if (f.emitNext) {
        f.emitNext = false;
        // After the rightmost child there is no key to give: slot `count` holds only a child
        // pointer.
        if (f.next - 1 < f.count) Emit(Item(f, f.next - 1));
      }
      if (f.next > f.count) {
        stack.pop_back();
        continue;
      }
      std::uint32_t child = bytes::Le32(Item(f, f.next));
      int depth = f.depth + 1;
      f.next += 1;
      f.emitNext = true;
      stack.push_back(Open(child, depth));  // f may move: not used after this
    }
  }

 private:
  // Does no checking itself: Open has already checked the offsets of slots 0 to count.
  const std::uint8_t* Item(const Frame& f, int slot) const {
    return f.page + bytes::Le16(f.page + 2 + 2 * slot);
  }

  // Admits a page to the walk only once its offset, count, slots and child pointers hold up.
  // Marking it visited lets each page be opened once at most, so a loop in the file ends in an
  // error rather than an endless walk.
  Frame Open(std::uint32_t offset, int depth) {
    if (offset < static_cast<std::uint32_t>(kPageSize) || offset % kPageSize != 0 ||
        offset > file_.size() - kPageSize)
      Damaged(Describe(Msg::NtxPageOutside, {std::to_string(offset)}));
    std::size_t number = offset / kPageSize;
    if (visited_[number]) Damaged(Describe(Msg::NtxPageTwice, {std::to_string(offset)}));
    visited_[number] = true;
    Frame f{};
    f.page = reinterpret_cast<const std::uint8_t*>(file_.data()) + offset;
    f.count = bytes::Le16(f.page);
    f.depth = depth;
    if (f.count > hd_.maxItems)
      Damaged(Describe(Msg::NtxPageCount, {std::to_string(offset), std::to_string(f.count)}));
    // Items may not overlap the slot table. With 50 items of 18 bytes the table ends at 104, so an
    // item may start from 104 to 1006.
    const int firstItem = 2 + 2 * (hd_.maxItems + 1);
    // Slot `count` is included, since its child pointer is read too, even in a leaf.
    for (int s = 0; s <= f.count; ++s) {
      int at = bytes::Le16(f.page + 2 + 2 * s);
      if (at < firstItem || at + hd_.itemSize > kPageSize)
        Damaged(Describe(Msg::NtxItemOutside, {std::to_string(at), std::to_string(offset)}));
    }
    // Slot 0 decides whether the page is a leaf; the other slots must agree, so the walk never
    // follows a zero child.
    f.leaf = bytes::Le32(Item(f, 0)) == 0;
    for (int s = 1; s <= f.count; ++s)
      if ((bytes::Le32(Item(f, s)) == 0) != f.leaf)
        Damaged(Describe(Msg::NtxPageMixed, {std::to_string(offset)}));
    // The first leaf reached sets the depth that all later ones must match.
    if (f.leaf) {
      if (leafDepth_ < 0) leafDepth_ = depth;
      else if (leafDepth_ != depth) Damaged(Describe(Msg::NtxLeafDepth));
    }
    return f;
  }

  void Emit(const std::uint8_t* item) {
    std::uint32_t recno = bytes::Le32(item + 4);
    if (recno == 0) Damaged(Describe(Msg::NtxRecordZero));
    // Kept as an offset, not a pointer, because the resize may move the buffer.
    std::size_t at = out_.keys.size();
    out_.keys.resize(at + static_cast<std::size_t>(out_.keyLen));
    TextToKey(keyType_, item + 8, hd_.keySize, out_.keys.data() + at);
    out_.recnos.push_back(recno);
  }

  std::string_view file_;
  const Header& hd_;
  char keyType_;
  KeyList& out_;
  std::vector<bool> visited_;
  int leafDepth_ = -1;
};

}  // namespace

TagInfo ReadHeader(std::string_view fileBytes) { return ReadHeaderFields(fileBytes).info; }

TagData Parse(std::string_view fileBytes, char keyType) {
  Header hd = ReadHeaderFields(fileBytes);
  TagData tag;
  tag.info = hd.info;
  // The stored size and the in-memory size part ways here: a numeric key of 10 characters becomes
  // 8 bytes, while textLen keeps the 10.
  switch (keyType) {
    case 0:
    case 'C': break;
    case 'N':
      tag.info.keyLen = 8;
      break;
    case 'D':
      if (hd.keySize != 8) Damaged(Describe(Msg::NtxDateKeySize, {std::to_string(hd.keySize)}));
      tag.info.keyLen = 8;
      tag.info.textDec = 0;
      break;
    case 'L':
      if (hd.keySize != 1) Damaged(Describe(Msg::NtxLogicalKeySize, {std::to_string(hd.keySize)}));
      tag.info.keyLen = 1;
      tag.info.textLen = 0;
      tag.info.textDec = 0;
      break;
    default: throw std::invalid_argument(std::string("NTX: unknown key type '") + keyType + "'");
  }
  // Type 0 leaves the header's 'C' in place and, unlike an explicit 'C', keeps textLen and textDec
  // as stored.
  if (keyType != 0) tag.info.keyType = keyType;
  if (keyType == 'C') tag.info.textLen = tag.info.textDec = 0;
  // Must be set before the reserve and the walk, which both size keys by it.
  tag.keys.keyLen = tag.info.keyLen;
  // Leaves out the header page. The root check guarantees at least one more, and as no page is
  // read twice, pages times maxItems is an upper bound on the keys: 9 pages of 50 reserve 450.
  std::size_t pages = fileBytes.size() / kPageSize - 1;
  tag.keys.reserve(pages * static_cast<std::size_t>(hd.maxItems));
  TreeReader(fileBytes, hd, tag.info.keyType, tag.keys).Walk();
  return tag;
}

TagData Parse(std::string_view fileBytes) { return Parse(fileBytes, 0); }

}  // namespace platform::index::ntx
