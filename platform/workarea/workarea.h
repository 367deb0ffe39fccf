// Work areas: each holds one open table under an alias; one is selected.
// Navigation follows the controlling order, or record numbers when none is in
// control; with setting 11 (deleted) on, records flagged for deletion are
// passed over by every navigation. Every failure goes to the error handler
// (RaiseError); an operation whose handler answered takes that answer's default.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/callstack/callstack.h"
#include "platform/value/value.h"

namespace platform {

// Engines. Component engines: "DBFDBE", "FOXDBE" (data), "NTXDBE", "CDXDBE" (order).
bool DbeLoad(std::string_view name, bool hidden = true);
bool DbeBuild(std::string_view name, std::string_view dataEngine, std::string_view orderEngine);
// Makes the named engine the default; answers the previous default's name.
std::string DbeSetDefault(std::string_view name);
std::string DbeSetDefault();
// The components of an engine that DbeInfo reaches.
inline constexpr int kDbeData = 1;
inline constexpr int kDbeOrder = 2;
// Component settings that the engine set-up changes and that these engines
// keep and answer without acting on them: a switch of the data component
// (off at load) and two numbers of the order component (1 at load).
inline constexpr int kDbeDataSetupSwitch = 1011;
inline constexpr int kDbeOrderSetupFirst = 6;
inline constexpr int kDbeOrderSetupSecond = 1007;
// A setting of the default engine's data or order component; answers the old value.
Value DbeInfo(int component, int setting, const Value& value);

// Operations take a trailing Here: the caller's source line, for the call stack.

// Opens the table (path in the system's form, extension included or ".dbf"
// added) in a new work area under the alias, which becomes the current one.
// Exclusive when setting 8 is on; then the table's index files are held with
// it, and an index file another process holds keeps the table from opening.
// An empty engine name means the default engine. With an engine whose order
// driver has a structural index (CDX) that index opens with the table, with
// no order in control; a structural index whose orders do not fit the table
// refuses the open (kErrCorrupt, naming the index). Answers false when the
// open failed and the handler answered false.
//
// A packed table stays held by this process after its close, until
// RebuildStructuralIndex rebuilds its indexes or it is opened again here.
bool DbUseArea(std::string_view path, std::string_view alias, std::string_view engine = {}, Here here = {});
// The same for a look that changes nothing: the table is opened read-only
// and shared without any lock, whatever setting 8 says, and so are its index
// files (no other process is kept out, and one that holds the table for
// exclusive use keeps this open out only on hosts with share modes). Nothing
// is written, settled or removed: a note or a leftover beside the table stays
// as it is, the orders of a noted index are built from the table in memory
// when used, and nothing is written back at the close. A change of such a
// table fails; an order is not to be created on it.
bool DbUseAreaReadOnly(std::string_view path, std::string_view alias, std::string_view engine = {},
                       Here here = {});
// Closes the current area / the area of the alias / every area.
void DbCloseArea(Here here = {});
void DbCloseArea(std::string_view alias, Here here = {});
void DbCloseAll(Here here = {});

bool DbSelectArea(std::string_view alias, Here here = {});
// True when a table is open under the alias; otherwise the failure of an
// operation on a missing alias goes to the handler and the answer is false.
// An operation on an alias whose open was refused fails naming the table
// and the reason (another program holding it or its index).
bool DbRequireAlias(std::string_view alias, const char* operation, Here here = {});
// The table of the alias stays held (locked, for exclusive use when it was
// opened so) by this process after its area is closed, to the end of the
// process or its next open here, which takes the hold over: no other program
// can open it in between.
void DbKeepHeldAfterClose(std::string_view alias, Here here = {});
bool Used(Here here = {});
std::string Alias(Here here = {});

void DbGoTop(Here here = {});
void DbGoBottom(Here here = {});
void DbGoto(std::uint32_t recno, Here here = {});
void DbSkip(long count = 1, Here here = {});
bool Eof(Here here = {});
bool Bof(Here here = {});
std::uint32_t RecNo(Here here = {});
std::uint32_t LastRec(Here here = {});
bool Deleted(Here here = {});

// Field access on the current area, or through an alias (alias->field).
Value FieldGet(std::string_view field, Here here = {});
void FieldPut(std::string_view field, const Value& value, Here here = {});
Value FieldGet(std::string_view alias, std::string_view field, Here here = {});
void FieldPut(std::string_view alias, std::string_view field, const Value& value, Here here = {});

void DbAppend(Here here = {});
void DbDelete(Here here = {});
void DbRecall(Here here = {});
void DbCommit(Here here = {});

// Evaluates the action for every record from the first to the last (deleted
// ones passed over while setting 11 is on).
void DbEval(const std::function<void()>& action, Here here = {});

// Creates an order in the named index file (in the area's engine format) from
// the key expression; it takes control.
void OrdCreate(std::string_view file, std::string_view order, std::string_view keyExpr,
               std::string_view forExpr = {}, Here here = {});
// The same with the order's options: unique (only the first record of each
// key has a key) and descending.
struct OrderOptions {
  bool unique = false;
  bool descending = false;
};
void OrdCreate(std::string_view file, std::string_view order, std::string_view keyExpr,
               std::string_view forExpr, const OrderOptions& options, Here here = {});
// Opens an index file for the current area; with no order in control, its
// first order takes control.
bool OrdListAdd(std::string_view file, Here here = {});
// Puts the named order in control (empty: none); false when the area has no such order.
bool OrdSetFocus(std::string_view order, Here here = {});
std::string OrdSetFocus(Here here = {});
// Seeks the key in the controlling order; answers whether it was found.
bool DbSeek(const Value& key, Here here = {});
bool DbSeek(const Value& key, bool softSeek, bool last = false, Here here = {});
bool Found(Here here = {});
// Closes every order of the current area (the structural index included).
void DbClearIndex(Here here = {});
// Removes every record flagged for deletion from the current area's table.
void DbPack(Here here = {});
// The same, and the records it removes are appended to the archive table (a
// name in the system's form) together with the pack: a crash leaves the table
// and the archive both as before or, once the table's next exclusive open has
// settled them, both as after (see dbf::ArchiveForPack). When the archive
// cannot be written the failure goes to the handler and nothing is removed.
void DbPack(std::string_view archive, Here here = {});
// Before the current area's table changes for a pack with this archive: false
// after a failure went to the handler when the archive (or its memo file) is
// marked read-only, so that a table whose pack could not keep what it removes
// is not changed at all.
bool DbArchiveWritable(std::string_view archive, Here here = {});

// The reverse of DbPack with an archive, for a table that is not open (given
// without extension): every record of the archive is added after the table's
// last record, and the archive is left empty, in one crash-safe step (see dbf::RestoreFromArchive). The record at index i of the
// archive comes back flagged for deletion when staysFlagged[i] (true past its
// end), otherwise not; the field blankField (when not empty) comes back
// blank. The table's structural index is marked for the rebuild that must
// follow (RebuildStructuralIndex). Answers how many records were added, -1
// after a failure went to the handler (which cannot default it).
long RestoreFromArchive(std::string_view tableWithoutExt, std::string_view archive,
                        const std::vector<bool>& staysFlagged, std::string_view blankField, Here here = {});

// Writes the table's structural index in the default engine's format holding
// exactly these orders (name, key expression), in this order. The table is
// given without extension and must not be open. A table or index file that
// another process holds is a failure the handler cannot default.
void RebuildStructuralIndex(std::string_view tableWithoutExt,
                            const std::vector<std::pair<std::string, std::string>>& orders,
                            Here here = {});

// The structural indexes found not to belong to their tables when the tables
// were opened (a crash came between a pack and the rebuild of the index) and
// rebuilt then, host paths in the order they were mended.
const std::vector<std::string>& IndexesRebuiltAtOpen();

// Tests: closes every work area (writing their indexes) and puts the engine
// registry back to its state at process start.
void ResetWorkAreasForTests();

}  // namespace platform
