// Which memo file goes with a table, and how that file is laid out. The open
// of a table (its memo pointers are checked against the file), the creation
// of a table (its empty memo file) and the archive of removed records (which
// copies memo texts) all take their answers from here.
//
// The kinds of memo file:
//   dBASE III  .dbt, 512-byte blocks; the next free block at 0 (4 bytes, low
//              byte first); a text is ended by 0x1A 0x1A.
//   dBASE IV   .dbt, the block size at 20 (2 bytes, low byte first), the next
//              free block at 0 as above; an entry is FF FF 08 00 and its length
//              (4 bytes, low byte first, the 8 bytes before the text included).
//   FoxPro     .fpt, the next free block at 0 (4 bytes) and the block size at 6
//              (2 bytes), high byte first; an entry is its type and the
//              length of its data (4 bytes each, high byte first), then the data.
//
// Which kind a table has follows from its version byte: 0x83 and 0x87
// (dBASE III with a memo, as some writers mark it) dBASE III, 0x8B dBASE IV,
// 0xF5 and the Visual FoxPro forms 0x30, 0x31 and 0x32 FoxPro. A plain 0x03
// with memo fields (a writer that left the byte as it was) has the memo file
// that exists beside it: the .dbt (read as dBASE III), else the .fpt, and the
// .dbt when there is neither. Whatever is read is written back in its own kind:
// a new table of 0x03 with memo fields becomes 0x83, and an archive gets the
// kind and block size of its table's memo file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/field.h"
#include "platform/fs/fs.h"

namespace platform::dbf {

enum class MemoKind { None, DbaseIII, DbaseIV, FoxPro };

// The memo field types: M in every form, G (general) and P (picture) in the
// FoxPro forms, and W (blob) in the Visual FoxPro forms.
bool IsMemoType(std::uint8_t version, char type);
bool HasMemoFields(std::uint8_t version, const std::vector<FieldDef>& fields);

// The kind the version byte alone gives a table with memo fields; None for a
// plain 0x03 (and for a byte that names no memo form), which has to look.
MemoKind MemoKindOfVersion(std::uint8_t version);

// The memo kind of the table (a name in the system's form) with this version
// byte and these fields: None without memo fields; for a plain 0x03 the kind of
// the memo file beside it (see above).
MemoKind ResolveMemoKind(std::uint8_t version, const std::vector<FieldDef>& fields, std::string_view tableSystemPath);

// ".dbt" or ".fpt"; "" for None.
const char* MemoExtension(MemoKind kind);
// The memo file's name: the table's name with the kind's extension.
std::string MemoPathOf(std::string_view tableSystemPath, MemoKind kind);

// The version byte a new table gets: 0x83 for 0x03 with memo fields, else
// the version asked for.
std::uint8_t NewTableVersion(std::uint8_t version, const std::vector<FieldDef>& fields);

// The bytes a memo file's header is read from (the first 512).
constexpr std::size_t kMemoHeaderBytes = 512;

// The header of an empty memo file of the kind (512 bytes): the next free
// block just after it, and the block size (512, FoxPro 64).
std::string NewMemoHeader(MemoKind kind);

// The block size the header gives (dBASE III: always 512); 0 when the bytes
// are too few to hold it or it is stored as 0.
std::uint32_t MemoBlockSize(MemoKind kind, std::string_view header);
std::uint32_t MemoNextFree(MemoKind kind, std::string_view header);
void PutMemoNextFree(MemoKind kind, std::string& header, std::uint32_t next);

// Reads the entry at the block: the bytes another memo file of the same
// kind and block size needs for it (its block header and text, the dBASE III
// text with both end marks, no padding). False, with problem saying why, when
// the file holds no sound entry there.
bool ReadMemoEntry(const fs::OsFile& file, MemoKind kind, std::uint32_t blockSize, std::uint32_t block,
                   std::string& entry, std::string& problem);

}  // namespace platform::dbf
