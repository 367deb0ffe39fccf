// CDX compound index files: many orders (tags) in one file, each a B-tree of
// 512-byte nodes whose leaves are compressed.
//
// File layout (numbers little-endian unless said otherwise):
//   The file begins with the header of the tag directory: a tag like the
//   others whose keys are the tag names (10 bytes, blank-padded, sorted by
//   their bytes) and whose record numbers are the file offsets of the tags'
//   headers. The tags' order in the file is the order of their headers'
//   offsets (the order they were created in), not the directory's.
//
//   Tag header, 1024 bytes at a 512-byte boundary:
//       0  u32 offset of the root node
//       4  u32 offset of the first free node (0 or 0xFFFFFFFF: none)
//       8  u32 change counter
//      12  u16 key length
//      14  u8  options: 0x01 unique, 0x08 FOR condition, 0x20 compact,
//              0x40 compound, 0x80 the tag directory
//      15  u8  signature (1)
//      16  u16 header length (1024), 18 u16 node length (512); 0 in files
//              that do not fill them
//     502  u16 0 ascending, 1 descending
//     504  u16 position of the FOR expression in the expression area
//     506  u16 its length including the closing zero byte
//     508  u16 position of the key expression in the expression area
//     510  u16 its length including the closing zero byte
//     512  the expression area, 512 bytes: the key expression and the FOR
//          expression, each closed by a zero byte.
//
//   Interior node, 512 bytes:
//       0  u16 attributes: 0x01 root, 0x02 leaf
//       2  u16 number of keys n
//       4  u32 left sibling (0xFFFFFFFF: none), 8 u32 right sibling
//      12  n entries: the whole key, then big-endian u32 record number and
//          big-endian u32 offset of the child node; the key and record number
//          are those of the last entry under that child.
//
//   Leaf node, 512 bytes:
//       0  u16 attributes, 2 u16 n, 4 u32 left, 8 u32 right (as above)
//      12  u16 free bytes between the entries and the keys
//      14  u32 record number mask, 18 u8 duplicate count mask,
//      19  u8  trail count mask, 20 u8 record number bits,
//      21  u8  duplicate count bits, 22 u8 trail count bits,
//      23  u8  bytes per entry
//      24  n entries of that many bytes, each a little-endian number holding
//          record number | duplicates << recBits | trail << (recBits+dupBits)
//          and after them, packed from the node's end towards its front, each
//          key's stored bytes: the key without its first `duplicates` bytes
//          (those it shares with the key before it in the same leaf; 0 for a
//          leaf's first key) and without its last `trail` bytes, which are
//          pad bytes: blanks for character and logical keys, zero bytes for
//          numeric and date keys.
//
// Files written here: the directory's header, its root leaf in the node after
// it (further directory nodes, if ever needed, at the end), then each tag's
// header followed by its nodes; each tree with full nodes, numbered in the
// order a writer in one pass over the keys would take them, each when first
// needed (the leaves are made apart from that order, see FileWriter, but land
// where it puts them).
//
// Keys as stored: the in-memory form of keylist.h, byte for byte (character
// keys as their bytes, numeric and date keys as the 8 order-preserving bytes
// of the double, logical keys 'T' / 'F').
//
// Descending tags are stored ascending, exactly as an ascending tag over the
// same keys (equal keys in record-number order), with the descending flag
// set; an engine walks them from the end. Parse and Serialize take and give
// every tag's keys in navigation order, so a descending tag's KeyList runs
// from the highest key to the lowest and, among equal keys, from the highest
// record number to the lowest: the exact reverse of the file's order.
//
// The key type is not kept in the file: it is the type of the key
// expression's value, which only the table can tell, and it decides the pad
// byte of the leaves. Callers that know it pass it to Parse.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/index/keylist.h"
#include "platform/index/page_source.h"

namespace platform::index::cdx {

// A file that is not a readable CDX index (offsets outside the file or off a
// node boundary, key counts beyond a node, loops and broken sibling chains,
// bit widths that cannot hold the entries, expressions outside their area).
struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr int kNodeSize = 512;
inline constexpr int kHeaderSize = 1024;
inline constexpr int kMaxKeySize = 240;
inline constexpr int kMaxNameSize = 10;
// Key and FOR expression together, each with its closing zero byte.
inline constexpr int kExpressionArea = 512;

namespace layout {
// Tag header.
inline constexpr int kRoot = 0;
inline constexpr int kFreeList = 4;
inline constexpr int kCounter = 8;
inline constexpr int kKeyLen = 12;
inline constexpr int kOptions = 14;
inline constexpr int kSignature = 15;
inline constexpr int kHeaderLen = 16;
inline constexpr int kNodeLen = 18;
inline constexpr int kDescending = 502;
inline constexpr int kForPos = 504;
inline constexpr int kForLen = 506;
inline constexpr int kKeyPos = 508;
inline constexpr int kKeyExprLen = 510;
inline constexpr int kExpressions = 512;

inline constexpr std::uint8_t kUnique = 0x01;
inline constexpr std::uint8_t kHasFor = 0x08;
inline constexpr std::uint8_t kCompact = 0x20;
inline constexpr std::uint8_t kCompound = 0x40;
inline constexpr std::uint8_t kDirectory = 0x80;

// Nodes.
inline constexpr int kAttributes = 0;
inline constexpr int kKeyCount = 2;
inline constexpr int kLeft = 4;
inline constexpr int kRight = 8;
inline constexpr int kInteriorEntries = 12;
inline constexpr int kFreeSpace = 12;
inline constexpr int kRecMask = 14;
inline constexpr int kDupMask = 18;
inline constexpr int kTrailMask = 19;
inline constexpr int kRecBits = 20;
inline constexpr int kDupBits = 21;
inline constexpr int kTrailBits = 22;
inline constexpr int kEntryBytes = 23;
inline constexpr int kLeafEntries = 24;

inline constexpr std::uint16_t kRootNode = 0x01;
inline constexpr std::uint16_t kLeafNode = 0x02;
inline constexpr std::uint32_t kNone = 0xFFFFFFFF;

// The bytes of a node left for entries and keys after the node's own fields.
inline constexpr int kLeafSpace = kNodeSize - kLeafEntries;          // 488
inline constexpr int kInteriorSpace = kNodeSize - kInteriorEntries;  // 500

// The byte a key is padded with (and leaf keys' trailing bytes are counted
// of): zero for numeric and date keys, a blank for the others.
inline std::uint8_t PadByte(char keyType) { return keyType == 'N' || keyType == 'D' ? 0x00 : 0x20; }
// The mask of the low `bits` bits.
inline std::uint32_t Mask(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << bits) - 1; }
}  // namespace layout

// The key type of a tag ('C', 'N', 'D' or 'L'), asked for each tag with its
// description as the file gives it; 0 means "not known".
using KeyTypeOf = std::function<char(const TagInfo&)>;

// Parses a whole CDX file: every tag, in the file's tag order, with its keys
// and record numbers in navigation order. keyTypeOf gives each tag's key type;
// where it is absent or answers 0, 8-byte keys are taken as numeric and all
// others as character keys. Throws FormatError on a damaged file, and when a
// given key type does not fit the tag's key length (8 for 'N' and 'D').
// Read from a page source, each reads only the pages it needs and lets the
// source's PageReadFailed pass.
std::vector<TagData> Parse(PageSource& source, const KeyTypeOf& keyTypeOf);
std::vector<TagData> Parse(std::string_view fileBytes, const KeyTypeOf& keyTypeOf);
std::vector<TagData> Parse(std::string_view fileBytes);

// Only the tag list (names, expressions, flags, key length), in the file's
// tag order, without reading the keys. keyType is the guess Parse makes
// without key types.
// Throws FormatError on a damaged header or directory. With keyTypeOf, the
// key types are taken and checked as Parse does. Reads the directory and the
// tags' headers only.
std::vector<TagInfo> ParseTags(std::string_view fileBytes);
std::vector<TagInfo> ParseTags(std::string_view fileBytes, const KeyTypeOf& keyTypeOf);
std::vector<TagInfo> ParseTags(PageSource& source, const KeyTypeOf& keyTypeOf);

// One tag, found by its name as stored, with its keys in navigation order;
// the directory, the headers and that tag's tree are checked as Parse checks
// them. Throws FormatError also when the file has no such tag. Reads the
// directory, the tags' headers and that tag's tree only.
TagData ParseTag(std::string_view fileBytes, std::string_view name, const KeyTypeOf& keyTypeOf);
TagData ParseTag(PageSource& source, std::string_view name, const KeyTypeOf& keyTypeOf);

// Writes a whole CDX file holding these tags in this order, each tag's keys
// already in navigation order (character keys by the collation, equal keys in
// record-number order; descending tags the exact reverse, see above; unique
// tags with one entry a key). Names are written upper-cased.
// Throws std::invalid_argument for what the format cannot hold: a name that
// is empty, longer than kMaxNameSize, holds a blank or repeats another; a key
// length outside 1..kMaxKeySize or not matching the key type or the key list;
// an empty key expression, or expressions longer than the expression area; a
// record number 0.
// With threads above 1 the nodes of a large tag are made on that many threads
// (see FileWriter); the bytes are the same.
std::string Serialize(const std::vector<TagData>& tags, int threads = 1);

// The same file written one tag at a time, for callers that build each tag's
// keys in turn and need not hold them all: the bytes go to `append` as they
// are made, and Finish overwrites the file's first bytes (the directory's
// header and root) through `overwrite`. Add throws what Serialize throws for
// the tag, and for a name given before; a caller whose Add threw abandons the
// file. The bytes are exactly those Serialize gives for the same tags.
// A tag's nodes go to `append` in the order of their offsets, in pieces of a
// few hundred nodes; with threads above 1 the leaves of a tag of many keys
// (kMinKeysPerThread a thread at least) are made on that many threads, the
// calling thread among them, each piece handed on as soon as it is made
// (append is called on the calling thread only). The bytes and the pieces are
// the same on any number of threads.
class FileWriter {
 public:
  using Append = std::function<void(std::string_view bytes)>;
  using Overwrite = std::function<void(std::uint32_t offset, std::string_view bytes)>;
  FileWriter(Append append, Overwrite overwrite, int threads = 1);

  void Add(const TagData& tag);
  void Finish();

 private:
  Append append_;
  Overwrite overwrite_;
  std::string head_;  // the directory's header and root node
  std::uint32_t size_ = 0;
  std::vector<std::string> names_;
  std::vector<std::uint32_t> headers_;
  int threads_ = 1;
};

// The checks Serialize makes of a tag's description (not of its keys), for
// callers that want them before building the keys. Throws std::invalid_argument.
void CheckTagInfo(const TagInfo& info);

}  // namespace platform::index::cdx
