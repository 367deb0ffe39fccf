// The note beside a structural index that it must be rebuilt from its table.
//
// It lies beside the index from before the first change of its table that one
// of its orders reads (and before a pack) until the index is written anew: a
// crash in between leaves a changed (or packed) table beside the index of the
// old one, whose record numbers may point at other records. The next
// exclusive open that finds the note rebuilds the index from the table.
#include "platform/error/error.h"
#include "platform/error/messages.h"
#include "platform/fs/fs.h"
#include "platform/text/cp852.h"
#include "platform/workarea/area.h"
#include "platform/workarea/workarea.h"

namespace platform::workarea {

using namespace platform::literals;

namespace {
constexpr std::string_view kRebuildNote = ".rebuild";
}  // namespace

std::vector<std::string>& RebuiltAtOpen() {
  static std::vector<std::string> rebuilt;
  return rebuilt;
}

std::string StructuralIndexOf(std::string_view tableSystemPath, const dbe::Engine& engine) {
  return engine.Orders().StructuralFile(WithoutExtension(tableSystemPath));
}

std::string RebuildNoteOf(const std::string& indexSystemPath) { return indexSystemPath + std::string(kRebuildNote); }

// The note names the table and the index, a line each.
bool WriteRebuildNote(const std::string& indexSystemPath, std::string_view tableSystemPath) {
  const std::string note = RebuildNoteOf(indexSystemPath);
  int osCode = 0;
  if (fs::ReplaceFile(HostPath(note), std::string(tableSystemPath) + "\r\n" + indexSystemPath + "\r\n", &osCode))
    return true;
  Fail(kErrCreate, Describe(Msg::FileUnwritable, {note}), "DbPack", note, osCode);
  return false;
}

void RemoveRebuildNote(const std::string& indexSystemPath) { FErase(RebuildNoteOf(indexSystemPath)); }

}  // namespace platform::workarea

namespace platform {

const std::vector<std::string>& IndexesRebuiltAtOpen() { return workarea::RebuiltAtOpen(); }

}  // namespace platform
