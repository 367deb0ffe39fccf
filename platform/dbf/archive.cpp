#include "platform/dbf/archive.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes/byte_order.h"
#include "platform/error/error.h"
#include "platform/error/messages.h"
#include "platform/fs/fs.h"
#include "platform/fs/system_path.h"
#include "platform/process/process.h"

namespace platform::dbf {

namespace {

constexpr char kEof = 0x1A;

// The operation a failure names: the pack, unless a restore is at work.
thread_local const char* failingOperation = "DbPack";

struct OperationIs {
  const char* before;
  explicit OperationIs(const char* op) : before(failingOperation) { failingOperation = op; }
  ~OperationIs() { failingOperation = before; }
};

bool Fail(int genCode, int osCode, std::string description, const std::string& file) {
  auto e = MakeTableError(genCode, std::move(description), failingOperation, file, osCode);
  e->Args = List{Value(file)};
  RaiseError(e);
  return false;
}

using bytes::Le32;
using bytes::PutLe32;

bool SameFields(const Table& a, const Table& b) {
  if (a.RecordLength() != b.RecordLength() || a.Fields().size() != b.Fields().size()) return false;
  for (std::size_t i = 0; i < a.Fields().size(); ++i) {
    const auto& x = a.Fields()[i];
    const auto& y = b.Fields()[i];
    if (x.name != y.name || x.type != y.type || x.len != y.len || x.dec != y.dec) return false;
  }
  return true;
}

// The block number a memo pointer field holds; 0 for none (the open of the
// table let only sound pointers in).
std::uint32_t ReadPointer(const FieldDef& f, const char* rec) {
  std::uint32_t block = 0;
  return ReadMemoPointer(f, rec + f.offset, block) ? block : 0;
}

// False when the field is too narrow for the block's digits.
bool WritePointer(const FieldDef& f, char* rec, std::uint32_t block) {
  char* p = rec + f.offset;
  if (f.len == 4) {
    PutLe32(p, block);
    return true;
  }
  const std::string digits = block == 0 ? std::string() : std::to_string(block);
  if (digits.size() > static_cast<std::size_t>(f.len)) return false;
  std::memset(p, ' ', static_cast<std::size_t>(f.len));
  std::memcpy(p + f.len - static_cast<int>(digits.size()), digits.data(), digits.size());
  return true;
}

// Copies the memo texts of the records into the archive's memo file and
// points the records there. False after a failure went to the handler.
bool ArchiveMemos(const Table& table, const std::string& archiveSystemPath, std::string& records,
                  std::size_t count, fs::OsFile& held, std::unique_ptr<fs::AtomicFileWriter>& writer) {
  const MemoKind kind = table.Memo();
  if (kind == MemoKind::None) return true;
  std::vector<const FieldDef*> memoFields;
  for (const auto& f : table.Fields())
    if (IsMemoType(table.Version(), f.type)) memoFields.push_back(&f);

  // The archive's memo file is of the table's kind, whatever else lies there.
  const std::string sourceName = table.MemoPath();
  const std::string archiveName = MemoPathOf(archiveSystemPath, kind);
  const std::string sourceHost = HostPath(sourceName);
  const std::string archiveHost = HostPath(archiveName);
  const std::size_t len = static_cast<std::size_t>(table.RecordLength());

  bool anyMemo = false;
  for (std::size_t r = 0; r < count && !anyMemo; ++r)
    for (const auto* f : memoFields) anyMemo = anyMemo || ReadPointer(*f, records.data() + r * len) != 0;

  int os = 0;
  fs::OsFile source = fs::OsFile::Open(sourceHost, false, fs::OsFile::Lock::None, &os);
  if (!source.IsOpen()) {
    if (anyMemo) return Fail(kErrOpen, os, Describe(Msg::MemoUnreadable), sourceName);
  }
  // Without a memo file (and so without a text to copy) the archive's gets
  // the header a new table's would.
  std::string sourceHeader = NewMemoHeader(kind);
  if (source.IsOpen() && source.ReadAt(0, sourceHeader.data(), kMemoHeaderBytes) != static_cast<long long>(kMemoHeaderBytes))
    return Fail(kErrRead, 0, Describe(Msg::MemoWithoutHeader), sourceName);
  const std::uint32_t blockSize = MemoBlockSize(kind, sourceHeader);
  if (blockSize == 0) return Fail(kErrCorrupt, 0, Describe(Msg::MemoBlockSizeZero), sourceName);

  // The archive's memo file as it is, or a new one with the source's header.
  std::string archive;
  fs::RemoveLeftoverTemporaries(archiveHost);
  if (File(archiveName)) {
    held = fs::OsFile::Open(archiveHost, false, fs::OsFile::Lock::Exclusive, &os);
    if (!held.IsOpen()) return Fail(kErrOpen, os, Describe(Msg::ArchiveMemoCannotOpen), archiveName);
    std::int64_t size = held.Size();
    archive.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
    if (size < static_cast<std::int64_t>(kMemoHeaderBytes) ||
        held.ReadAt(0, archive.data(), archive.size()) != static_cast<long long>(archive.size()))
      return Fail(kErrRead, held.LastOsCode(), Describe(Msg::ArchiveMemoUnreadable), archiveName);
    if (MemoBlockSize(kind, archive) != blockSize)
      return Fail(kErrCorrupt, 0, Describe(Msg::ArchiveMemoOtherBlockSize), archiveName);
  } else {
    archive = sourceHeader;
    PutMemoNextFree(kind, archive, 0);
  }
  // New entries go after the next free block and after whatever the file
  // holds, so that nothing in it is overwritten.
  std::uint32_t next = MemoNextFree(kind, archive);
  const auto blocksIn = [&](std::size_t bytes) { return static_cast<std::uint32_t>((bytes + blockSize - 1) / blockSize); };
  next = std::max({next, blocksIn(kMemoHeaderBytes), blocksIn(archive.size())});
  archive.resize(static_cast<std::size_t>(next) * blockSize, '\0');

  std::string entry, problem;
  for (std::size_t r = 0; r < count; ++r) {
    char* rec = records.data() + r * len;
    for (const auto* f : memoFields) {
      const std::uint32_t block = ReadPointer(*f, rec);
      if (block == 0) continue;
      if (!ReadMemoEntry(source, kind, blockSize, block, entry, problem))
        return Fail(kErrRead, source.LastOsCode(), Describe(Msg::MemoDamaged, {problem}), sourceName);
      if (!WritePointer(*f, rec, next))
        return Fail(kErrCorrupt, 0, Describe(Msg::ArchiveMemoFieldNarrow, {f->name, std::to_string(next)}), archiveName);
      archive.append(entry);
      const std::size_t padded = (entry.size() + blockSize - 1) / blockSize * blockSize;
      archive.append(padded - entry.size(), '\0');
      next += static_cast<std::uint32_t>(padded / blockSize);
    }
  }
  PutMemoNextFree(kind, archive, next);

  writer = std::make_unique<fs::AtomicFileWriter>(archiveHost);
  fs::AtomicFileWriter& w = *writer;
  w.Write(archive);
  w.LockNew(fs::OsFile::Lock::Exclusive);
  if (!w.Ok() || !w.Sync()) return Fail(kErrWrite, w.OsCode(), Describe(Msg::ArchiveMemoUnwritable), archiveName);
  return true;
}

constexpr std::string_view kPackNote = ".archive";

// The folder part of a host path, "." for a bare name.
std::string HostFolderOf(const std::string& path) {
  return path::FolderToVisit(path, path::SeparatorsOf(fs::CurrentVfs().Host().separator));
}

// The file's size, -1 when it is missing (osCode 0) or cannot be looked at.
std::int64_t HostFileSize(const std::string& hostPath, int* osCode) {
  fs::FileInfo info;
  *osCode = 0;
  if (!fs::CurrentVfs().Stat(hostPath, true, &info, osCode)) return -1;
  *osCode = 0;
  return info.kind == fs::FileKind::Missing ? -1 : info.size;
}

// A host path that does not depend on the current folder.
std::string Absolute(const std::string& hostPath) {
  const char sep = fs::CurrentVfs().Host().separator;
  const bool absolute = (!hostPath.empty() && (hostPath[0] == sep || hostPath[0] == '/')) ||
                        (hostPath.size() > 1 && hostPath[1] == ':');
  if (absolute) return hostPath;
  std::string rest = hostPath;
  while (rest.size() >= 2 && rest[0] == '.' && (rest[1] == sep || rest[1] == '/')) rest.erase(0, 2);
  std::string here = CurrentDir();
  if (!here.empty() && here.back() != sep) here += sep;
  return here + rest;
}

constexpr std::string_view kRestoreNote = ".restore";

// Settles a note of a pair of changes (see SettlePackNote and
// SettleRestoreNote): the table's name, its record counts before and after
// the deciding step, and for each file that follows it the target, the
// prepared file and its size. forward tells, from the table's count, which
// way the pair goes.
bool SettleNote(const Table& table, std::string_view suffix, const std::function<bool(std::uint32_t, std::uint32_t)>& forwardFrom);

}  // namespace

struct ArchiveForPack::Held {
  std::unique_ptr<Table> old;  // the archive as it is, held until it is replaced
  fs::OsFile memoHeld;
  std::unique_ptr<fs::AtomicFileWriter> memo;  // none for a table without memo fields
  std::unique_ptr<fs::AtomicFileWriter> table;
  std::string archiveName;
  std::string note;  // once written
  std::uint32_t before = 0;
  std::uint32_t after = 0;
};

ArchiveForPack::ArchiveForPack() = default;

ArchiveForPack::~ArchiveForPack() {
  if (held_ && held_->old) held_->old->Close();
}

bool ArchiveForPack::Prepare(Table& table, std::string_view archiveSystemPath) {
  held_ = std::make_unique<Held>();
  records_ = 0;
  Held& h = *held_;
  h.archiveName = std::string(archiveSystemPath);
  const std::string& archiveName = h.archiveName;
  const std::size_t len = static_cast<std::size_t>(table.RecordLength());
  // The records as the table holds them now: its pending changes included.
  std::string removed;
  std::size_t count = 0;
  table.Scan([&](std::uint32_t, const char* rec) {
    if (rec[0] != '*') return;
    removed.append(rec, len);
    ++count;
  });
  if (count == 0) return true;
  h.before = table.RecCount();
  h.after = table.RecCount() - static_cast<std::uint32_t>(count);

  // The archive as it is: held while it is replaced, and of the same fields.
  // Its table is held by this process, and so is the table of every pack
  // that writes this archive: what its writers left behind goes.
  const std::string archiveHost = HostPath(archiveName);
  fs::RemoveLeftoverTemporaries(archiveHost);
  if (File(archiveName)) {
    Table::OpenOptions options;
    options.exclusive = true;
    options.readOnly = true;
    options.refusalMayDefault = false;
    h.old = Table::Open(archiveName, options);
    if (!h.old) return false;
    if (!SameFields(*h.old, table))
      return Fail(kErrCorrupt, 0, Describe(Msg::ArchiveOtherFields, {table.SystemPath()}), archiveName);
  }

  if (!ArchiveMemos(table, archiveName, removed, count, h.memoHeld, h.memo)) return false;

  std::string header(h.old ? h.old->HeaderBytes() : table.HeaderBytes());
  const std::uint32_t kept = h.old ? h.old->RecCount() : 0;
  const std::uint32_t total = kept + static_cast<std::uint32_t>(count);
  int y, m, d;
  Date::Today().ToYmd(y, m, d);
  header[1] = static_cast<char>(y - 1900);
  header[2] = static_cast<char>(m);
  header[3] = static_cast<char>(d);
  PutLe32(header.data() + 4, total);

  h.table = std::make_unique<fs::AtomicFileWriter>(archiveHost);
  fs::AtomicFileWriter& w = *h.table;
  w.Write(header);
  if (h.old) {
    // The records it holds, read through the handle that holds it.
    // (A failed write shows in w.Ok() below.)
    std::uint32_t seen = 0;
    h.old->Scan([&](std::uint32_t, const char* rec) {
      w.Write(std::string_view(rec, len));
      ++seen;
    });
    if (seen != kept) return Fail(kErrRead, 0, Describe(Msg::ArchiveRecordsUnreadable), archiveName);
  }
  w.Write(removed);
  w.Write(std::string_view(&kEof, 1));
  w.LockNew(fs::OsFile::Lock::Exclusive);
  if (!w.Ok() || !w.Sync()) return Fail(kErrWrite, w.OsCode(), Describe(Msg::ArchiveUnwritable), archiveName);
  records_ = count;
  return true;
}

bool ArchiveForPack::WriteNote(const Table& table) {
  if (records_ == 0) return true;
  Held& h = *held_;
  std::string text = table.SystemPath() + "\r\n" + std::to_string(h.before) + "\r\n" + std::to_string(h.after) + "\r\n";
  for (const auto* w : {h.memo.get(), h.table.get()})
    if (w)
      text += Absolute(w->TargetPath()) + "\r\n" + Absolute(w->TemporaryPath()) + "\r\n" +
              std::to_string(w->Written()) + "\r\n";
  const std::string note = table.SystemPath() + std::string(kPackNote);
  int osCode = 0;
  if (!fs::ReplaceFile(HostPath(note), text, &osCode)) {
    Abandon();
    return Fail(kErrCreate, osCode, Describe(Msg::ArchiveNoteUnwritable), note);
  }
  h.note = note;
  return true;
}

bool ArchiveForPack::Commit() {
  if (records_ == 0) return true;
  Held& h = *held_;
  // The memo file first: the archive's records point into it.
  for (auto* w : {h.memo.get(), h.table.get()}) {
    if (!w || w->Commit()) continue;
    const int os = w->OsCode();
    if (!h.note.empty()) {
      if (h.memo) h.memo->KeepTemporary();
      h.table->KeepTemporary();
    }
    return Fail(kErrWrite, os, Describe(Msg::ArchiveNotReplaced),
                w == h.memo.get() ? std::string(path::WithoutExtension(h.archiveName)) : h.archiveName);
  }
  if (h.old) h.old->Close();
  h.memoHeld = fs::OsFile();
  if (!h.note.empty()) FErase(h.note);
  held_.reset();
  records_ = 0;
  return true;
}

void ArchiveForPack::Abandon() {
  if (!held_) return;
  if (held_->memo) held_->memo->Abandon();
  if (held_->table) held_->table->Abandon();
  if (!held_->note.empty()) FErase(held_->note);
  if (held_->old) held_->old->Close();
  held_.reset();
  records_ = 0;
}

bool AppendDeletedRecords(Table& table, std::string_view archiveSystemPath) {
  ArchiveForPack archive;
  return archive.Prepare(table, archiveSystemPath) && archive.Commit();
}

std::string PackNoteOf(std::string_view tableSystemPath) { return std::string(tableSystemPath) + std::string(kPackNote); }

bool SettlePackNote(const Table& table) {
  // The table as it was before its pack: what was prepared goes. Packed (or
  // changed since by another program): the prepared archive takes its name,
  // so that no removed record is lost.
  return SettleNote(table, kPackNote, [&](std::uint32_t before, std::uint32_t after) {
    return table.RecCount() == after || table.RecCount() != before;
  });
}

namespace {

bool SettleNote(const Table& table, std::string_view suffix, const std::function<bool(std::uint32_t, std::uint32_t)>& forwardFrom) {
  const std::string note = table.SystemPath() + std::string(suffix);
  const std::string noteHost = HostPath(note);
  fs::RemoveLeftoverTemporaries(noteHost);
  if (!File(note)) return true;
  int os = 0;
  fs::OsFile f = fs::OsFile::Open(noteHost, false, fs::OsFile::Lock::None, &os);
  if (!f.IsOpen()) return Fail(kErrOpen, os, Describe(Msg::ArchiveNoteUnreadable), note);
  std::string text(static_cast<std::size_t>(std::max<std::int64_t>(f.Size(), 0)), '\0');
  if (f.ReadAt(0, text.data(), text.size()) != static_cast<long long>(text.size()))
    return Fail(kErrRead, f.LastOsCode(), Describe(Msg::ArchiveNoteUnreadable), note);
  f.Close();
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  const auto number = [](const std::string& s, std::uint32_t& out) {
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long long v = std::stoull(s);
    out = static_cast<std::uint32_t>(v);
    return v <= 0xFFFFFFFFull;
  };
  std::uint32_t before = 0, after = 0;
  if (lines.size() < 6 || lines.size() % 3 != 0 || !number(lines[1], before) || !number(lines[2], after))
    return Fail(kErrCorrupt, 0, Describe(Msg::ArchiveNoteDamaged, {table.SystemPath()}), note);
  const bool forward = forwardFrom(before, after);
  fs::Vfs& vfs = fs::CurrentVfs();
  for (std::size_t i = 3; i + 2 < lines.size(); i += 3) {
    const std::string& target = lines[i];
    const std::string& temporary = lines[i + 1];
    if (HostFileSize(temporary, &os) < 0) {
      if (os != 0) return Fail(kErrOpen, os, Describe(Msg::ArchiveNewContentUnseen), note);
      // Gone: it took the target's name already, unless what the note names
      // was moved away, which is told rather than passed over.
      std::uint32_t size = 0;
      if (forward && (!number(lines[i + 2], size) || HostFileSize(target, &os) != static_cast<std::int64_t>(size)))
        return Fail(kErrOpen, os, Describe(Msg::ArchiveNewContentMissing), note);
      continue;
    }
    if (!forward) {
      if (!vfs.Remove(temporary, &os)) return Fail(kErrWrite, os, Describe(Msg::ArchiveNewContentNotRemoved), note);
      continue;
    }
    if (!vfs.Rename(temporary, target, &os))
      return Fail(kErrWrite, os, Describe(Msg::ArchiveNotReplaced), note);
    if (vfs.Host().folderSync && !vfs.SyncFolder(HostFolderOf(target), &os))
      return Fail(kErrWrite, os, Describe(Msg::ArchiveFolderNotOnDisk), note);
  }
  FErase(note);
  return true;
}

}  // namespace

bool ArchiveReplaceable(const Table& table, std::string_view archiveSystemPath) {
  std::vector<std::string> names{std::string(archiveSystemPath)};
  if (table.Memo() != MemoKind::None) names.push_back(MemoPathOf(archiveSystemPath, table.Memo()));
  for (const auto& name : names) {
    int os = 0;
    if (fs::Replaceable(HostPath(name), &os)) continue;
    return Fail(kErrWrite, os,
                Describe(os == kOsAccessDenied ? Msg::ArchiveReadOnly : Msg::ArchiveUnseen),
                name);
  }
  return true;
}


bool RestoreFromArchive(Table& table, std::string_view archiveSystemPath,
                        const std::function<void(std::size_t index, char* record)>& shape,
                        const std::function<bool()>& beforeReplace, std::uint32_t* restored) {
  OperationIs restoring("DbRestore");
  *restored = 0;
  const std::string archiveName(archiveSystemPath);
  const std::string archiveHost = HostPath(archiveName);
  fs::RemoveLeftoverTemporaries(archiveHost);
  if (!File(archiveName)) return true;
  Table::OpenOptions options;
  options.exclusive = true;
  options.readOnly = true;
  options.refusalMayDefault = false;
  std::unique_ptr<Table> archive = Table::Open(archiveName, options);
  if (!archive) return false;
  struct CloseAtEnd {
    Table& t;
    ~CloseAtEnd() { t.Close(); }
  } closeAtEnd{*archive};
  if (!SameFields(*archive, table))
    return Fail(kErrCorrupt, 0, Describe(Msg::ArchiveOtherFields, {table.SystemPath()}), archiveName);

  const std::size_t len = static_cast<std::size_t>(table.RecordLength());
  std::string records;
  std::size_t count = 0;
  archive->Scan([&](std::uint32_t, const char* rec) {
    records.append(rec, len);
    ++count;
  });
  if (count != archive->RecCount()) return Fail(kErrRead, 0, Describe(Msg::ArchiveRecordsUnreadable), archiveName);
  if (count == 0) return true;
  for (std::size_t i = 0; i < count; ++i) shape(i, records.data() + i * len);

  // The memo texts first, into the table's memo file: it only grows, and
  // the records already in the table point where they pointed.
  bool anyMemo = false;
  for (const auto& f : table.Fields())
    if (IsMemoType(table.Version(), f.type))
      for (std::size_t i = 0; i < count && !anyMemo; ++i) anyMemo = ReadPointer(f, records.data() + i * len) != 0;
  if (anyMemo) {
    fs::OsFile memoHeld;
    std::unique_ptr<fs::AtomicFileWriter> memo;
    if (!ArchiveMemos(*archive, table.SystemPath(), records, count, memoHeld, memo)) return false;
    if (memo && !memo->Commit())
      return Fail(kErrWrite, memo->OsCode(), Describe(Msg::MemoNotReplaced),
                  std::string(path::WithoutExtension(table.SystemPath())));
  }

  // The archive, emptied, beside it.
  std::string header(archive->HeaderBytes());
  int y, m, d;
  Date::Today().ToYmd(y, m, d);
  header[1] = static_cast<char>(y - 1900);
  header[2] = static_cast<char>(m);
  header[3] = static_cast<char>(d);
  PutLe32(header.data() + 4, 0);
  auto emptied = std::make_unique<fs::AtomicFileWriter>(archiveHost);
  emptied->Write(header);
  emptied->Write(std::string_view(&kEof, 1));
  emptied->LockNew(fs::OsFile::Lock::Exclusive);
  if (!emptied->Ok() || !emptied->Sync())
    return Fail(kErrWrite, emptied->OsCode(), Describe(Msg::ArchiveUnwritable), archiveName);

  // The note that ties the table to them.
  const std::uint32_t before = table.RecCount();
  const std::uint32_t after = before + static_cast<std::uint32_t>(count);
  std::string text = table.SystemPath() + "\r\n" + std::to_string(before) + "\r\n" + std::to_string(after) + "\r\n";
  text += Absolute(emptied->TargetPath()) + "\r\n" + Absolute(emptied->TemporaryPath()) + "\r\n" +
          std::to_string(emptied->Written()) + "\r\n";
  const std::string note = table.SystemPath() + std::string(kRestoreNote);
  int osCode = 0;
  fs::RemoveLeftoverTemporaries(HostPath(note));
  if (!fs::ReplaceFile(HostPath(note), text, &osCode))
    return Fail(kErrCreate, osCode, Describe(Msg::RestoreNoteUnwritable), note);
  if (!beforeReplace() || !table.AppendByReplacement(records)) {
    FErase(note);
    return false;
  }
  if (!emptied->Commit()) {
    emptied->KeepTemporary();
    return Fail(kErrWrite, emptied->OsCode(), Describe(Msg::ArchiveNotReplaced), archiveName);
  }
  FErase(note);
  *restored = static_cast<std::uint32_t>(count);
  return true;
}

bool SettleRestoreNote(const Table& table) {
  OperationIs restoring("DbRestore");
  // Forward only when the table holds the records added: in doubt the
  // archive keeps them, so that none is in neither.
  return SettleNote(table, kRestoreNote,
                    [&](std::uint32_t, std::uint32_t after) { return table.RecCount() == after; });
}
}  // namespace platform::dbf
