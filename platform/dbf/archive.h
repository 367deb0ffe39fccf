// The archive of records a pack removes: a table of the same structure to
// which the records flagged for deletion are appended before they go, so that
// a removal can be undone.
#pragma once

#include <string_view>

#include "platform/dbf/table.h"

namespace platform::dbf {

// Appends every record of the table flagged for deletion to the archive table
// (a name in the system's form), byte for byte as stored, its deleted flag
// included. A missing archive is created with the table's header; an existing
// one must have the same fields, and keeps what it holds. When the table has
// memo fields, their texts are copied into the archive's memo file (DBT or
// FPT, as the table's) and the archived records point there.
//
// Crash-safe: the memo file and then the table are each written anew beside
// the old one, flushed and renamed over it, so the archive is at every moment
// either the old one or the new one (a memo file may hold unused blocks).
// A table without flagged records leaves the archive as it is. Answers false
// after a failure went to the handler (which cannot default it); the archive
// is then as it was.
bool AppendDeletedRecords(Table& table, std::string_view archiveSystemPath);

}  // namespace platform::dbf
