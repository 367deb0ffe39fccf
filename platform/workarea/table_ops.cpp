// Operations on a whole table and its orders: packing it, and writing its
// structural index anew from the table.
#include <algorithm>

#include "platform/dbf/archive.h"
#include "platform/error/error.h"
#include "platform/error/messages.h"
#include "platform/expr/evaluator.h"
#include "platform/fs/fs.h"
#include "platform/memory/memory.h"
#include "platform/stats/op_stats.h"
#include "platform/text/cp852.h"
#include "platform/workarea/area.h"
#include "platform/workarea/workarea.h"

namespace platform {

using namespace workarea;
using namespace platform::literals;

void DbPack(Here here) { DbPack({}, here); }

bool DbArchiveWritable(std::string_view archive, Here here) {
  AtLine(here);
  WorkArea* a = CurrentOrRaise("DbPack");
  return a && dbf::ArchiveReplaceable(*a->table, AllTrim(archive));
}

void DbPack(std::string_view archive, Here here) {
  AtLine(here);
  OpTimer timer("DbPack");
  WorkArea* a = CurrentOrRaise("DbPack");
  if (!a) return;
  if (!OrdersAllow(*a, TableChange::Pack, -1, "DbPack")) return;
  // What the pack removes is kept: the new archive is made ready beside the
  // old one, a note beside the table ties the two, the pack replaces the
  // table and then the archive takes its new content. The changes not yet
  // written (the deletions among them) go into the packed file and the
  // archive straight from the table, so that until the packed file takes its
  // name the old file is the table as it was.
  dbf::ArchiveForPack kept;
  if (!AllTrim(archive).empty()) {
    if (!kept.Prepare(*a->table, AllTrim(archive)) || !kept.WriteNote(*a->table)) return;
  }
  std::string structural;
  if (a->engine.StructuralIndex()) {
    structural = StructuralIndexOf(a->table->SystemPath(), a->engine);
    if (!File(structural)) structural.clear();
  }
  if (!structural.empty()) {
    if (!WriteRebuildNote(structural, a->table->SystemPath())) {
      kept.Abandon();
      return;
    }
    a->rebuildNoted = true;
    if (!SetIndexAside(*a, structural, "DbPack")) {
      kept.Abandon();
      return;
    }
  }
  // The area's order files of their own are set aside the same way.
  if (!NoteIndexFilesOfTheirOwn(*a, true, "DbPack")) {
    kept.Abandon();
    return;
  }
  const std::uint32_t before = a->table->RecCount();
  if (!a->table->Pack()) {
    kept.Abandon();
    return;
  }
  if (!kept.Commit()) return;
  // Record numbers changed: every order is rebuilt and written.
  for (auto& o : a->orders) o.stale = true;
  SyncIndexes(*a);
  if (!structural.empty()) {
    // The note goes once the index fits the table again: nothing was removed,
    // or the area had the index open and has just written it.
    bool written = false;
    for (const auto& f : a->files) written = written || (f.structural && !f.dirty);
    if (written || (a->table->RecCount() == before && PutIndexBack(structural))) {
      RemoveRebuildNote(structural);
      a->rebuildNoted = false;
    }
  }
  GoTop(*a);
}

void RebuildStructuralIndex(std::string_view tableWithoutExt,
                            const std::vector<std::pair<std::string, std::string>>& orders, Here here) {
  AtLine(here);
  OpTimer timer("RebuildStructuralIndex");
  auto engine = dbe::Find({});
  if (!engine) {
    Fail(kErrEngine, Describe(Msg::NoDefaultEngine), "RebuildStructuralIndex",
         std::string(tableWithoutExt));
    return;
  }
  // The table is held from its open to the end: a table packed before
  // is still held by this process, and its open here takes the hold over.
  // One that another process holds is a failure the handler may not default:
  // the rebuild would otherwise be skipped in silence.
  dbf::Table::OpenOptions options;
  options.exclusive = true;
  options.refusalMayDefault = false;
  options.readThreads = OrderBuildThreads();
  auto table = dbf::Table::Open(std::string(tableWithoutExt) + ".dbf", options, here);
  if (!table) return;
  // Every key expression is compiled first; then one order at a time is
  // built, written and let go, so that only one order's keys are held.
  struct Planned {
    std::string name;
    std::unique_ptr<expr::Expression> key;
    index::TagInfo info;
  };
  std::vector<Planned> planned;
  for (const auto& [name, keyExpr] : orders) {
    auto key = expr::Expression::Compile(keyExpr, table->Fields());
    if (!key) {
      // The failure went to the handler; a file without that order is not written.
      table->Close();
      return;
    }
    index::TagInfo info = Describe(name, *key, nullptr, false, false);
    planned.push_back(Planned{name, std::move(key), std::move(info)});
  }
  auto build = [&](std::size_t i) {
    // The order before has been written and let go: its memory goes back to
    // the host before the next order's arrays are made. Kept instead (to be
    // spared the new pages' faults), it raised the peak of a run over a
    // register of a million entries from about 46 to about 54 bytes an entry:
    // the next order's arrays did not fit in what the last one left.
    ReturnFreeMemory();
    index::TagData tag;
    tag.info = planned[i].info;
    tag.keys = BuildKeys(*table, tag.info, *planned[i].key, nullptr);
    return tag;
  };
  // Each order goes in the file the engine's driver gives it: every order in
  // the structural index where the format has one, else a file each, named
  // after the order, beside the table. Files in the order of their first order.
  const index::OrderDriver& driver = engine->Orders();
  std::vector<std::string> files;
  std::vector<std::vector<std::size_t>> members;
  for (std::size_t i = 0; i < planned.size(); ++i) {
    std::string file = driver.OrderFile(tableWithoutExt, planned[i].name);
    auto at = std::find(files.begin(), files.end(), file);
    if (at == files.end()) {
      files.push_back(std::move(file));
      members.emplace_back();
      at = files.end() - 1;
    }
    members[static_cast<std::size_t>(at - files.begin())].push_back(i);
  }
  const std::string structural = driver.HasStructuralIndex() ? driver.StructuralFile(tableWithoutExt) : std::string();
  for (std::size_t f = 0; f < files.size(); ++f) {
    std::vector<index::TagInfo> infos;
    for (std::size_t i : members[f]) infos.push_back(planned[i].info);
    auto buildMember = [&](std::size_t j) { return build(members[f][j]); };
    if (WriteIndexFileStreamed(HostPath(files[f]), driver, infos, buildMember) && files[f] == structural)
      RemoveRebuildNote(structural);
  }
  table->Close();
}

}  // namespace platform
