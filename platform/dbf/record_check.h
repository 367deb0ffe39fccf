// The check a table's records pass before the table is used: every memo
// field points inside the memo file, in its block size.
//
// Values of the other fields are not checked: a deletion flag other than
// blank or "*", a number field holding asterisks or letters and a date
// field holding a day that does not exist are read as other xBase engines
// read them (see DecodeField), and the record is kept as it is. Whether a
// value read that way is what the bytes really hold is answered by
// HoldsExactValue.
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

  // False when the table has nothing a record could get wrong: no record
  // needs to be read for the check.
  bool Needed() const { return !memos_.empty(); }

  // True when the record reads as its fields say; otherwise problem says
  // what is wrong (the field and its bytes).
  bool Check(const char* record, std::string& problem) const;

 private:
  std::string Describe(const char* record) const;

  std::vector<const FieldDef*> memos_;
  MemoLimit memo_;
};

}  // namespace platform::dbf
