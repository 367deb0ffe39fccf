// Bringing back into a table the records its pack archived: the reverse of
// a pack with an archive, with the table's structural index marked for the
// rebuild that follows.
#include <cstring>

#include "platform/dbf/archive.h"
#include "platform/dbe/dbe.h"
#include "platform/error/error.h"
#include "platform/error/messages.h"
#include "platform/fs/fs.h"
#include "platform/stats/op_stats.h"
#include "platform/workarea/area.h"
#include "platform/workarea/workarea.h"

namespace platform {

using namespace workarea;

long RestoreFromArchive(std::string_view tableWithoutExt, std::string_view archive,
                        const std::vector<bool>& staysFlagged, std::string_view blankField, Here here) {
  AtLine(here);
  OpTimer timer("DbRestore");
  auto engine = dbe::Find({});
  if (!engine) {
    Fail(kErrEngine, Describe(Msg::NoDefaultEngine), "DbRestore", std::string(tableWithoutExt));
    return -1;
  }
  // Held from its open to the end, like a table whose index is rebuilt; the
  // open settles what an earlier pack or restore left unfinished.
  dbf::Table::OpenOptions options;
  options.exclusive = true;
  options.refusalMayDefault = false;
  auto table = dbf::Table::Open(std::string(tableWithoutExt) + ".dbf", options, here);
  if (!table) return -1;
  std::string structural;
  if (engine->StructuralIndex()) {
    structural = StructuralIndexOf(table->SystemPath(), *engine);
    if (!File(structural)) structural.clear();
  }
  // Until the index is written anew, the note beside it says that it no
  // longer fits the table.
  auto markIndex = [&] { return structural.empty() || WriteRebuildNote(structural, table->SystemPath()); };
  const dbf::FieldDef* blank = nullptr;
  for (const auto& f : table->Fields())
    if (!blankField.empty() && SameUpper(f.name, blankField)) blank = &f;
  auto shape = [&](std::size_t i, char* rec) {
    rec[0] = i >= staysFlagged.size() || staysFlagged[i] ? '*' : ' ';
    if (blank) std::memset(rec + blank->offset, ' ', static_cast<std::size_t>(blank->len));
  };
  std::uint32_t restored = 0;
  const bool ok = dbf::RestoreFromArchive(*table, AllTrim(archive), shape, markIndex, &restored);
  table->Close();
  return ok ? static_cast<long>(restored) : -1;
}

}  // namespace platform
