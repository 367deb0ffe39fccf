// Reading the records a table holds beyond a given record number, without
// changing the table: what was appended to it since a reader last looked.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/dbf/field.h"
#include "platform/value/value.h"

namespace platform::dbf {

struct RecordsAfter {
  std::vector<FieldDef> fields;
  std::uint32_t count = 0;  // records in the table
  // The records after the given number, in record order: each field's value
  // (as Table::Get reads it) and the deleted flag.
  struct Record {
    std::uint32_t recno = 0;
    bool deleted = false;
    std::vector<Value> values;
  };
  std::vector<Record> records;
};

// Opens the table shared and read-only (another program may read it beside,
// but one holding it for exclusive use keeps it from opening), reads the
// records after record `after` and closes it. False after a failure went to
// the handler.
bool ReadRecordsAfter(std::string_view systemPath, std::uint32_t after, RecordsAfter& out);

}  // namespace platform::dbf
