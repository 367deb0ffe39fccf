// NTX index files: one order a file, a B-tree of 1024-byte pages.
//
// File layout (all numbers little-endian):
//   page 0, the header:
//     0  u16 signature (6; 7 when the order has a FOR condition)
//     2  u16 version, a counter raised by every change of the file
//     4  u32 offset of the root page
//     8  u32 offset of the first free page (0: none)
//    12  u16 item size (key size + 8)
//    14  u16 key size
//    16  u16 key decimals (numeric keys)
//    18  u16 maximum number of items a page
//    20  u16 half of that
//    22  key expression, 256 bytes, zero-terminated
//   278  unique flag (1 byte)
//   280  descending flag (1 byte)
//   282  FOR expression, 256 bytes, zero-terminated
//   538  order name, 12 bytes, zero-terminated
//   the rest zero.
//   every other page:
//     0  u16 number of items n
//     2  u16 offsets (within the page) of max+1 item slots
//     then the items: u32 offset of the left child page (0 in a leaf),
//     u32 record number, the key. Slot n holds only the child to the right
//     of the last key. Interior items are keys too: an in-order walk of the
//     tree gives every key once.
//
// Keys as stored: character keys as their bytes; dates as "YYYYMMDD" (blanks
// for the empty date); logical as 'T'/'F'; numbers as the text of
// Str(n, width, decimals) with the leading blanks written as '0', and for a
// negative number the sign written as '0' and then every digit d replaced by
// the character 44-d (',' for 0 down to '#' for 9), so that the texts sort as
// the numbers do.
//
// The key type is not kept in the file: it is the type of the key
// expression's value, which only the table can tell. Callers that know it
// pass it to Parse; without it the keys come back as they are stored.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/index/keylist.h"

namespace platform::index::ntx {

// A file that is not a readable NTX index (bad signature, page offsets past
// the end, counts beyond a page, loops, keys that do not fit their type).
struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr int kPageSize = 1024;
inline constexpr int kMaxKeySize = 256;
inline constexpr int kMaxExpressionSize = 255;
inline constexpr int kMaxNameSize = 10;

namespace layout {
inline constexpr int kSignature = 0;
inline constexpr int kVersion = 2;
inline constexpr int kRoot = 4;
inline constexpr int kNextFree = 8;
inline constexpr int kItemSize = 12;
inline constexpr int kKeySize = 14;
inline constexpr int kKeyDecimals = 16;
inline constexpr int kMaxItems = 18;
inline constexpr int kHalfPage = 20;
inline constexpr int kKeyExpr = 22;
inline constexpr int kUnique = 278;
inline constexpr int kDescending = 280;
inline constexpr int kForExpr = 282;
inline constexpr int kName = 538;
inline constexpr int kNameField = 12;

inline constexpr std::uint16_t kSignatureDefault = 0x0006;
inline constexpr std::uint16_t kSignatureForFlag = 0x0001;

// Items a page holds for a given item size: as many as fit beside their
// offset slots and the extra right-hand slot, made even.
constexpr int MaxItems(int itemSize) { return ((kPageSize - 2) / (itemSize + 2) - 1) & ~1; }
}  // namespace layout

// The header's description of the order. keyType is 'C'; keyLen, textLen
// and textDec are the stored key size and decimals.
TagInfo ReadHeader(std::string_view fileBytes);

// Parses a whole NTX file: the order's description and every key with its
// record number, in index order. keyType is the type of the key expression
// ('C', 'N', 'D' or 'L'); numeric and date keys come back in the 8-byte
// in-memory form. With keyType 0 the keys are given as stored, as 'C'.
// Throws FormatError on a damaged file.
TagData Parse(std::string_view fileBytes, char keyType);
TagData Parse(std::string_view fileBytes);

// Writes a whole NTX file for keys already in index order (the caller sorts
// them: by the collation for character keys, equal keys in record-number
// order, reversed for descending orders). For numeric keys info.textLen and
// info.textDec give the stored text's width and decimals.
// Throws std::invalid_argument for what the format cannot hold: a key longer
// than kMaxKeySize, an expression longer than kMaxExpressionSize, a number
// that does not fit its width, a date outside the years 1..9999, a key list
// whose key length does not match the key type.
// `threads` (1 or more) may share the filling of a large order's leaves; the
// bytes, and the failure for the first key that cannot be written, are the
// same on any number.
std::string Serialize(const TagData& tag, int threads = 1);

// The stored text of one in-memory key, written into out (info.textLen bytes
// for 'N', 8 for 'D', keyLen for 'C' and 'L'). Throws std::invalid_argument
// as Serialize does.
void KeyToText(const TagInfo& info, const std::uint8_t* key, std::uint8_t* out);
// The in-memory form of a stored key text of `size` bytes. Throws FormatError
// when the text is not a key of the type.
void TextToKey(char keyType, const std::uint8_t* text, int size, std::uint8_t* out);

}  // namespace platform::index::ntx
