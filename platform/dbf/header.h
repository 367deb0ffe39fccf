// The header of a DBF table and the layout of its records.
//
// The first 32 bytes: the version byte, the last-update date (year - 1900,
// month, day), the record count (4 bytes), the header's length and the
// record's length (2 bytes each), and at 29 the code page byte; all numbers
// low byte first. Then one 32-byte descriptor a field (name of up to 10
// characters, type at 11, for Visual FoxPro the field's offset at 12, length
// at 16, decimals at 17, flags at 18), the terminator 0x0D, and for Visual
// FoxPro the 263-byte backlink. A record is the deletion flag followed by the
// fields in the order of their descriptors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dbf/field.h"
#include "platform/value/value.h"

namespace platform::dbf {

// The byte after the last record.
constexpr char kEndOfFile = 0x1A;

// 0x30, 0x31 and 0x32: the Visual FoxPro forms.
bool IsVisualFoxPro(std::uint8_t version);

// A table's header as read from its file or built for a new table.
struct Header {
  std::string bytes;  // the whole header, descriptors and backlink included
  std::uint8_t version = 0x03;
  std::uint8_t codePage = 0;
  // The records the file held when the header was read: the header's count,
  // or one more (see ReadHeader).
  std::uint32_t records = 0;
  int length = 0;
  int recordLength = 0;
  std::vector<FieldDef> fields;

  // The last-update date as it stands in the bytes; the empty date when unset.
  Date LastUpdate() const;
  // The code page the code page byte stands for (0 reads as 852; 0 for a
  // byte that names none).
  int CodePageNumber() const;
};

// The header's length as the first 32 bytes of a header give it.
std::size_t StoredHeaderLength(const std::string& fixedPart);

// Reads the header of a file of fileSize bytes and checks it against itself
// and the file's size: the field list, the record length the fields add up
// to, and the records the file holds. After the records an end-of-file mark,
// nothing, or less than a record of anything may follow; one complete record
// more than the header counts is an append whose count did not reach the
// header, and is counted. False, with problem naming the first inconsistency
// found, when the header cannot be used.
bool ReadHeader(std::string bytes, std::int64_t fileSize, Header& out, std::string& problem);

// The fields of a new table as they will be stored: names and types
// upper-cased, the fixed lengths of the fixed types, offsets from 1.
// recordLength receives the record's length. problem is set (last problem
// found wins) when a definition cannot be created.
std::vector<FieldDef> LayOutFields(const std::vector<FieldDef>& wanted, std::uint8_t version, int& recordLength,
                                   std::string& problem);

// The header of a new, empty table of the fields (as LayOutFields gives
// them), dated today.
std::string BuildHeader(const std::vector<FieldDef>& fields, int recordLength, std::uint8_t version,
                        std::uint8_t codePage);

// Writes today's date and the record count into the first eight bytes.
void StampHeader(std::string& bytes, std::uint32_t records);

// A blank record of the fields: the deletion flag blank, binary fields zero
// bytes, the others spaces.
std::string BlankRecord(const std::vector<FieldDef>& fields, int recordLength);

}  // namespace platform::dbf
