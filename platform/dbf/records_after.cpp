/*
 * Walks a table from the record after the given number up to a count taken once before the loop,
 * decoding each field from the current record.
 */
#include "platform/dbf/records_after.h"

#include "platform/dbf/table.h"

namespace platform::dbf {

bool ReadRecordsAfter(std::string_view systemPath, std::uint32_t after, RecordsAfter& out) {
  out = {};
  Table::OpenOptions options;
  options.exclusive = false;
  options.readOnly = true;
  auto table = Table::Open(systemPath, options);
  if (!table) return false;
  out.fields = table->Fields();
  out.count = table->RecCount();
  // With after 10 and count 12, records 11 and 12 are read.
  for (std::uint32_t n = after + 1; n <= out.count; ++n) {
    if (!table->Read(n)) {
      // out keeps the records read before the failure.
      table->Close();
      return false;
    }
    RecordsAfter::Record r;
    r.recno = n;
    r.deleted = table->IsDeleted();
    for (std::size_t f = 0; f < out.fields.size(); ++f) r.values.push_back(table->Get(static_cast<int>(f)));
    out.records.push_back(std::move(r));
  }
  table->Close();
  return true;
}

}  // namespace platform::dbf
