// The inside of the work areas: what one area holds, and the helpers the
// work-area operations share. Not for the system's code: it uses workarea.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbe/dbe.h"
#include "platform/dbf/table.h"
#include "platform/expr/expression.h"
#include "platform/fs/fs.h"
#include "platform/index/order.h"

namespace platform::workarea {

// One order of an area: the keys in memory and the compiled expressions.
struct AreaOrder {
  index::Order order;
  std::unique_ptr<expr::Expression> key;
  std::unique_ptr<expr::Expression> condition;  // null when the order has no FOR
  int file = 0;        // index into WorkArea::files
  bool stale = false;  // the keys no longer agree with the table
  bool readsDeleted = false;  // key or FOR reads the deleted flag
  // False while the keys are still only in the file (orders of a compound
  // file are read when first used: navigated, sought or written back).
  bool keysLoaded = true;
  // An order of a file whose key or FOR condition cannot be evaluated here
  // (say, a function of another program): why, and what its texts still tell
  // of what they read. It is read and navigated as the file holds it; a change
  // of the table that would have to change it is refused before anything is
  // written (OrdersAllow). key is null when the key itself failed.
  std::string unevaluable;
  expr::Footprint footprint;
  // False when the key failed and its 8-byte keys may be numbers or text: the
  // file's bytes could then not be written back as they are.
  bool keyTypeKnown = true;
  // The keys were built here from the records by key (not read from a file):
  // while the order is not stale, each is what key writes for its record.
  bool keysBuilt = false;
  bool Evaluable() const { return unevaluable.empty(); }
};

// An index file open in an area.
struct IndexFile {
  std::string hostPath;
  const index::OrderDriver* driver = nullptr;  // its engine's order driver
  bool structural = false;
  bool dirty = false;  // its orders changed since it was read or written
  // While the table is open for exclusive use, its index files are held
  // (locked) with it, so that no other process works on them meanwhile.
  fs::OsFile held;
  // A file of its own (not the structural index) with its note on disk and
  // the old file set aside (see rebuild_notes.cpp), until it is written anew.
  bool noted = false;
};

struct WorkArea {
  std::string alias;  // upper case
  // The note beside the structural index that says it must be rebuilt is on
  // disk: put there before the first change of the table that its orders
  // read, removed once the index is written anew.
  bool rebuildNoted = false;
  dbe::Engine engine;
  std::unique_ptr<dbf::Table> table;
  std::vector<IndexFile> files;
  std::vector<AreaOrder> orders;
  int focus = -1;  // controlling order, -1 for record order
  // Its table stays held by this process after the close (DbKeepHeldAfterClose).
  bool keepHeld = false;

  // Position: recno 1..LastRec, or LastRec + 1 at the end.
  std::uint32_t recno = 0;
  bool eof = true;
  bool bof = false;
  bool found = false;
  // Position of recno in the controlling order, when known.
  std::size_t orderPos = 0;
  bool orderPosKnown = false;
  // A walk along the controlling order: the position the last step reached
  // and how many steps in a row went on from where the one before ended.
  std::size_t walkPos = static_cast<std::size_t>(-1);
  std::size_t walkSteps = 0;
  // The positions of the controlling order whose records the walk read ahead
  // last, from and up to: a hint, the table's store says what it holds.
  std::size_t aheadFrom = 0;
  std::size_t aheadTo = 0;

  std::vector<char> blank;  // the phantom record at the end

  // Field names as callers gave them (untrimmed, any case) and the field each
  // named, so that a call site that names the same field record after record
  // looks it up once. The table's fields do not change while it is open.
  struct NamedField {
    std::string name;
    int index = -1;
  };
  static constexpr std::size_t kNamedFields = 8;
  NamedField namedFields[kNamedFields];
  std::size_t nextNamedField = 0;

  // The expression EvalInArea compiled last.
  std::string evalText;
  std::unique_ptr<expr::Expression> evalExpr;
  std::vector<int> evalFields;  // the fields it reads (-1: not a field of the table)

  std::uint32_t LastRec() const { return table->RecCount(); }
  AreaOrder* Focus() { return focus >= 0 ? &orders[static_cast<std::size_t>(focus)] : nullptr; }
};

// The current area, or null when none is selected / open.
WorkArea* Current();
// The area open under the alias (any case), or null.
WorkArea* Find(std::string_view alias);
// True while the area is open.
bool IsOpen(const WorkArea* a);
// The current area, or the failure raised to the handler (kErrNoAlias) and null.
WorkArea* CurrentOrRaise(const char* operation);
WorkArea* FindOrRaise(std::string_view alias, const char* operation);

// The record bytes at the area's position (the phantom blank record at the end).
const char* RecordBytes(WorkArea& a);
// Moves to record recno (LastRec + 1 or 0: the end) without looking at filters.
void MoveTo(WorkArea& a, std::uint32_t recno);
// True when the record is hidden from navigation (setting 11 on and flagged).
bool Hidden(WorkArea& a, std::uint32_t recno);
// The key of the current record in the controlling order when the area
// stands on it by that order and the key, built here from the expression's
// own text, is the value the expression gives for the record; else null.
const std::uint8_t* PositionedKey(WorkArea& a, const expr::Expression& e);

// Navigation in the area, with deleted records hidden while setting 11 is on.
void GoTop(WorkArea& a);
void GoBottom(WorkArea& a);
void Skip(WorkArea& a, long count);

// A change of the table that the orders must follow.
enum class TableChange { Field, DeletedFlag, Append, Pack };
// Whether the orders can follow the change (field: its index, for Field):
// false, after the failure went to the handler, when it would have to change
// an order that cannot be evaluated, or to rewrite a file holding an order
// whose keys could not be written back as they are. Asked before the change.
bool OrdersAllow(WorkArea& a, TableChange change, int field, const char* operation);

// Orders: keeps them consistent with the table.
// Before navigating: the controlling order rebuilt when stale.
void RefreshFocus(WorkArea& a);
// A field was written / the deleted flag changed / a record was appended.
void FieldWritten(WorkArea& a, int field);
void DeletedChanged(WorkArea& a);
void RecordAppended(WorkArea& a);
// Rebuilds every stale order and writes every changed index file.
void SyncIndexes(WorkArea& a);
// The threads that may build one order's keys: setting kSetOrderThreads, or
// the cores the process may run on, at most four.
int OrderBuildThreads();
// Builds the keys of an order over every record of the table, on as many as
// OrderBuildThreads() (fewer for a small table; one for a key with a
// condition or without the fast form).
index::KeyList BuildKeys(dbf::Table& table, const index::TagInfo& info, const expr::Expression& key,
                         const expr::Expression* condition);
// Closes every order and index file of the area (after SyncIndexes).
void CloseIndexes(WorkArea& a);
// Opens the table's structural index when the engine has one and it exists.
// After a failure (gone to the handler) *file and *osCode say what failed.
bool OpenStructuralIndex(WorkArea& a, std::string_view tableSystemPath, std::string* file = nullptr,
                         int* osCode = nullptr);

// Index files, read and written by the order driver of their format.
// Reads every order of the file; keyTypeOf tells each order's key type from
// its description (0: not known). Keys out of order or record numbers beyond
// recCount (the table's) make the file damaged. False after a failure went to
// the handler. A file held (see IndexFile) is read through the handle that holds it.
using KeyTypeOf = index::KeyTypeOf;
bool ReadIndexFile(const std::string& hostPath, const index::OrderDriver& driver, const KeyTypeOf& keyTypeOf,
                   std::uint32_t recCount, std::vector<index::TagData>& tags, const fs::OsFile* held = nullptr);
// Only the descriptions of the orders of the file, without their keys.
bool ReadIndexTags(const std::string& hostPath, const index::OrderDriver& driver, const KeyTypeOf& keyTypeOf,
                   std::vector<index::TagInfo>& tags, const fs::OsFile* held = nullptr);
// The keys of one order of the file, found by its name, checked as
// ReadIndexFile checks them.
bool ReadIndexKeys(const std::string& hostPath, const index::OrderDriver& driver, const std::string& name,
                   const KeyTypeOf& keyTypeOf, std::uint32_t recCount, index::TagData& tag,
                   const fs::OsFile* held = nullptr);
// Takes the lock on an index file with which it is held (see IndexFile):
// nothing to do when it is held already or does not exist yet. False after
// the refusal went to the handler (defaultable when refusalMayDefault).
bool HoldIndexFile(const std::string& hostPath, fs::OsFile& held, const char* operation,
                   bool refusalMayDefault, int* osCode = nullptr);

// Writes the orders (a driver of one order a file writes the first),
// crash-safely; false after a failure went to the handler. With a hold, the
// file is not replaced while another process holds it, and the new file is
// held in its place.
bool WriteIndexFile(const std::string& hostPath, const index::OrderDriver& driver,
                    const std::vector<index::TagData>& tags, fs::OsFile* held = nullptr);

// Writes a file holding orders of these descriptions, in this order,
// crash-safely; build(i) gives order i with its keys, and each order is
// written and let go before the next is built. false after a failure went to
// the handler (the file is then left as it was). The file is held (as with
// WriteIndexFile) while it is written.
bool WriteIndexFileStreamed(const std::string& hostPath, const index::OrderDriver& driver,
                            const std::vector<index::TagInfo>& infos,
                            const std::function<index::TagData(std::size_t)>& build);

// The structural index of a table (its system path, with or without its
// extension) under the area's engine.
std::string StructuralIndexOf(std::string_view tableSystemPath, const dbe::Engine& engine);
// The note beside a structural index that it must be rebuilt from its table
// (see OpenStructuralIndex): put on disk crash-safely before the table
// changes (false after the failure went to the handler), removed once the
// index is written anew.
std::string RebuildNoteOf(const std::string& indexSystemPath);
bool WriteRebuildNote(const std::string& indexSystemPath, std::string_view tableSystemPath);
// The old index, set aside under the name OldIndexOf gives while its note
// lies beside it (see rebuild_notes.cpp). SetIndexAside renames it so, and
// puts the folder on disk, when the area's table is open for exclusive use
// and the index is there (false after the failure went to the handler);
// PutIndexBack gives it its name again (for a table that did not change after
// all); RemoveRebuildNote removes it, then the note.
std::string OldIndexOf(const std::string& indexSystemPath);
bool SetIndexAside(const WorkArea& a, const std::string& indexSystemPath, const char* operation);
bool PutIndexBack(const std::string& indexSystemPath);
void RemoveRebuildNote(const std::string& indexSystemPath);
// The same for an index file that the area opened by its name (an order file
// of its own, beside the table or anywhere): NoteIndexFile writes the note
// beside it and sets it aside, under exclusive use (false after the failure
// went to the handler); SettleIndexFile removes the old file and the note
// once the file is written anew. By host path.
bool NoteIndexFile(const WorkArea& a, IndexFile& f, const char* operation);
void SettleIndexFile(IndexFile& f);
bool HostFileExists(const std::string& hostPath);
// Notes every file of its own of the area with an order that is stale (every
// file, with all): before a change of the table that the orders read.
bool NoteIndexFilesOfTheirOwn(WorkArea& a, bool all, const char* operation);
// The indexes rebuilt at an open because their note was found.
std::vector<std::string>& RebuiltAtOpen();

// The description an order built from these expressions gets.
index::TagInfo Describe(std::string name, const expr::Expression& key, const expr::Expression* condition,
                        bool unique, bool descending);

// Raises a failure of the work areas and answers the handler's answer.
Value Fail(int genCode, std::string description, const char* operation, std::string fileName = {},
           int osCode = 0);

void ResetForTests();

}  // namespace platform::workarea
