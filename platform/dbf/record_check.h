// The check a table's records pass before the table is used: each record
// reads as its fields say. The deletion flag is blank or "*", number fields
// hold numbers and date fields dates in the stored forms of field.h, and
// memo fields point inside the memo file.
//
// A table is checked whole when it is opened, so the check is made to be
// cheap: number fields are recognised 16 bytes at a time where the machine
// has vector instructions, dates eight bytes at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dbf/field.h"

namespace platform::dbf {

// The memo file a table's memo pointers are checked against.
struct MemoLimit {
  std::uint8_t version = 0x03;  // the table's: which field types are memos
  std::string name;        // file name without folder, for the description
  bool exists = false;
  std::uint64_t size = 0;  // bytes
  std::uint64_t blockSize = 512;
};

class RecordCheck {
 public:
  // Bytes after a record that Check may read (they take no part in the
  // answer): a buffer of records is made this much longer.
  static constexpr std::size_t kPadding = 32;

  RecordCheck(const std::vector<FieldDef>& fields, MemoLimit memo);

  // True when the record reads as its fields say; otherwise problem says
  // what is wrong (the field and its bytes).
  bool Check(const char* record, std::string& problem) const;

 private:
  std::string Describe(const char* record) const;

  std::vector<const FieldDef*> numbers_;
  std::vector<const FieldDef*> dates_;
  std::vector<const FieldDef*> memos_;
  MemoLimit memo_;
};

}  // namespace platform::dbf
