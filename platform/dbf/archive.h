// The archive of records a pack removes: a table of the same structure to
// which the records flagged for deletion are appended before they go, so that
// a removal can be undone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/table.h"
#include "platform/fs/fs.h"

namespace platform::dbf {

// The archive of a pack, made ready before the pack and put in place after
// it, so that the table and its archive change together:
//
//   Prepare    the new archive (the memo file and the table) written beside
//              the old one and put on disk; the old one is untouched;
//   WriteNote  a note beside the table (`<table>.archive`) naming the table's
//              record counts before and after the pack and the prepared
//              files, put on disk;
//   (the pack replaces the table)
//   Commit     the memo file, then the table, take the archive's names; the
//              note goes.
//
// A crash anywhere leaves either the old table and the old archive, or the
// packed table and the new archive once the next exclusive open of the table
// has settled the note (SettlePackNote): the packed table there rolls the
// archive forward (what is prepared takes its name), the old table rolls it
// back (what is prepared goes). The pack is the one step that decides.
class ArchiveForPack {
 public:
  ArchiveForPack();
  ~ArchiveForPack();
  ArchiveForPack(const ArchiveForPack&) = delete;
  ArchiveForPack& operator=(const ArchiveForPack&) = delete;

  // Writes, beside the archive table (a name in the system's form), the
  // archive with every record of the table that is flagged for deletion
  // (pending flags included) appended, byte for byte as the table holds it,
  // its deleted flag included. A missing archive is made with the table's
  // header; an existing one must have the same fields, and keeps what it
  // holds; it is held until Commit or the end. When the table has memo
  // fields, their texts go into the archive's memo file (of the kind and
  // block size of the table's, memo_format.h) and the archived records point
  // there (a memo file may keep unused blocks); a memo file without a sound
  // entry where a removed record points is refused. A table without flagged records prepares nothing
  // (Records() is 0). False after a failure went to the handler (which
  // cannot default it); the archive is as it was.
  bool Prepare(Table& table, std::string_view archiveSystemPath);
  std::size_t Records() const { return records_; }

  // Before the table is packed: the note beside it. False after a failure
  // went to the handler; what was prepared then goes.
  bool WriteNote(const Table& table);
  // After the table was packed: the archive takes its new content and the
  // note goes. False after a failure went to the handler; the note then
  // stays with what it names, for the next open to complete.
  bool Commit();
  // The pack did not happen: what was prepared and the note go.
  void Abandon();

 private:
  struct Held;
  std::unique_ptr<Held> held_;
  std::size_t records_ = 0;
};

// The reverse of a pack with an archive: every record the archive holds is
// added to the table after its last record, and the archive is left empty,
// together:
//
//   the records are read from the archive and shaped by the caller (the
//   deleted flag, fields set back); their memo texts are appended to the
//   table's memo file, which is replaced at once (it only grows: the
//   records already there point where they pointed);
//   the emptied archive is written beside it and put on disk; a note beside
//   the table (`<table>.restore`) names the table's record counts before and
//   after and the prepared file;
//   beforeReplace runs (false stops here: what was prepared goes);
//   the table is written anew with the records added and takes its name:
//   the one deciding step;
//   the emptied archive takes its name; the note goes.
//
// The next exclusive open of the table settles a note left by a crash
// (SettleRestoreNote): forward only when the table holds the count after,
// otherwise back, so that in doubt the archive keeps its records (an entry
// may then be in both, never in neither). An archive missing or empty
// restores nothing. restored receives how many records were added. False
// after a failure went to the handler (which cannot default it); the table
// and the archive are then as they were, or the note stays for the next open.
bool RestoreFromArchive(Table& table, std::string_view archiveSystemPath,
                        const std::function<void(std::size_t index, char* record)>& shape,
                        const std::function<bool()>& beforeReplace, std::uint32_t* restored);

// At an exclusive open of a table: the note that a restore left beside it is
// settled (see RestoreFromArchive) and removed. False after a failure went to
// the handler; the note is then kept.
bool SettleRestoreNote(const Table& table);

// Appends the table's flagged records to the archive at once (Prepare, then
// Commit without a note), for a caller that changes nothing else with it.
bool AppendDeletedRecords(Table& table, std::string_view archiveSystemPath);

// Before the first change of a table that a pack with this archive will end:
// the archive (and its memo file, for a table with memo fields) can be
// replaced, that is, none of them is marked read-only. False after the
// failure, naming the file, went to the handler.
bool ArchiveReplaceable(const Table& table, std::string_view archiveSystemPath);

// At an exclusive open of a table: a note that a pack with an archive left
// beside it is settled (see ArchiveForPack) and removed. Answers false after
// a failure went to the handler; the note is then kept.
bool SettlePackNote(const Table& table);
// The note beside a table (a name in the system's form) that a pack with an
// archive was cut short.
std::string PackNoteOf(std::string_view tableSystemPath);

}  // namespace platform::dbf
