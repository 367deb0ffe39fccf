// The note beside a structural index that it must be rebuilt from its table.
//
// It lies beside the index from before the first change of its table that one
// of its orders reads (and before a pack) until the index is written anew: a
// crash in between leaves a changed (or packed) table beside the index of the
// old one, whose record numbers may point at other records. The next
// exclusive open that finds the note rebuilds the index from the table.
//
// The note is for this program alone: another program that opens the table
// meanwhile would read the old index as if it fitted. So under exclusive use
// the index itself leaves its name once the note is on disk, before the
// change reaches the table: it is renamed to <index>.old, where no engine
// looks for it, and the folder is put on disk. Other programs then find the
// table without its index (and refuse it or read it unordered) until the
// index written anew takes the name, after the table is on disk. The old file
// goes once the new one is in place, then the note. The next exclusive open
// that finds the note and no index takes the orders from the old file.
#include "platform/error/error.h"
#include "platform/error/messages.h"
#include "platform/fs/fs.h"
#include "platform/fs/system_path.h"
#include "platform/text/cp852.h"
#include "platform/workarea/area.h"
#include "platform/workarea/workarea.h"

namespace platform::workarea {

using namespace platform::literals;

namespace {
constexpr std::string_view kRebuildNote = ".rebuild";
constexpr std::string_view kOldIndex = ".old";
}  // namespace

std::vector<std::string>& RebuiltAtOpen() {
  static std::vector<std::string> rebuilt;
  return rebuilt;
}

std::string StructuralIndexOf(std::string_view tableSystemPath, const dbe::Engine& engine) {
  return engine.Orders().StructuralFile(path::WithoutExtension(tableSystemPath));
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

std::string OldIndexOf(const std::string& indexSystemPath) { return indexSystemPath + std::string(kOldIndex); }

bool SetIndexAside(const WorkArea& a, const std::string& indexSystemPath, const char* operation) {
  if (!a.table->Exclusive() || a.table->ReadOnly() || !File(indexSystemPath)) return true;
  int osCode = 0;
  if (fs::RenameDurably(HostPath(indexSystemPath), HostPath(OldIndexOf(indexSystemPath)), &osCode)) return true;
  Fail(kErrWrite, Describe(Msg::IndexNotSetAside, {indexSystemPath}), operation,
       indexSystemPath, osCode);
  return false;
}

bool PutIndexBack(const std::string& indexSystemPath) {
  const std::string old = OldIndexOf(indexSystemPath);
  if (File(indexSystemPath) || !File(old)) return true;
  return fs::RenameDurably(HostPath(old), HostPath(indexSystemPath));
}

// The old index first: a note is never gone while the old index is left.
void RemoveRebuildNote(const std::string& indexSystemPath) {
  if (FErase(OldIndexOf(indexSystemPath))) FErase(RebuildNoteOf(indexSystemPath));
}

bool HostFileExists(const std::string& hostPath) {
  fs::FileInfo info;
  int osCode = 0;
  return fs::CurrentVfs().Stat(hostPath, true, &info, &osCode) && info.kind != fs::FileKind::Missing;
}

bool NoteIndexFile(const WorkArea& a, IndexFile& f, const char* operation) {
  if (f.noted || f.structural || !a.table->Exclusive() || a.table->ReadOnly()) return true;
  const std::string note = f.hostPath + std::string(kRebuildNote);
  int osCode = 0;
  if (!fs::ReplaceFile(note, a.table->SystemPath() + "\r\n" + f.hostPath + "\r\n", &osCode)) {
    Fail(kErrCreate, Describe(Msg::FileUnwritable, {note}), operation, note, osCode);
    return false;
  }
  f.noted = true;
  if (!HostFileExists(f.hostPath)) return true;
  if (fs::RenameDurably(f.hostPath, f.hostPath + std::string(kOldIndex), &osCode)) return true;
  Fail(kErrWrite, Describe(Msg::IndexNotSetAside, {f.hostPath}), operation, f.hostPath,
       osCode);
  return false;
}

void SettleIndexFile(IndexFile& f) {
  if (!f.noted) return;
  fs::Vfs& vfs = fs::CurrentVfs();
  int osCode = 0;
  const std::string old = f.hostPath + std::string(kOldIndex);
  if (!vfs.Remove(old, &osCode) && osCode != kOsFileNotFound) return;
  if (vfs.Remove(f.hostPath + std::string(kRebuildNote), &osCode) || osCode == kOsFileNotFound) f.noted = false;
}

bool NoteIndexFilesOfTheirOwn(WorkArea& a, bool all, const char* operation) {
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    IndexFile& f = a.files[i];
    if (f.noted || f.structural) continue;
    bool affected = all;
    for (const auto& o : a.orders) affected = affected || (o.stale && o.file == static_cast<int>(i));
    if (affected && !NoteIndexFile(a, f, operation)) return false;
  }
  return true;
}

}  // namespace platform::workarea

namespace platform {

const std::vector<std::string>& IndexesRebuiltAtOpen() { return workarea::RebuiltAtOpen(); }

}  // namespace platform
