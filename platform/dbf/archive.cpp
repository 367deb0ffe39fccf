#include "platform/dbf/archive.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes/byte_order.h"
#include "platform/error/error.h"
#include "platform/fs/fs.h"

namespace platform::dbf {

namespace {

constexpr char kEof = 0x1A;

bool Fail(int genCode, int osCode, std::string description, const std::string& file) {
  auto e = MakeError(genCode, "DBFDBE", 1000 + genCode, std::move(description), "DbPack", file, osCode);
  e->Args = List{Value(file)};
  RaiseError(e);
  return false;
}

using bytes::Be32;
using bytes::Le32;
using bytes::PutBe32;
using bytes::PutLe32;

bool IsMemoField(const FieldDef& f) { return f.type == 'M' || f.type == 'G' || f.type == 'P'; }

bool SameFields(const Table& a, const Table& b) {
  if (a.RecordLength() != b.RecordLength() || a.Fields().size() != b.Fields().size()) return false;
  for (std::size_t i = 0; i < a.Fields().size(); ++i) {
    const auto& x = a.Fields()[i];
    const auto& y = b.Fields()[i];
    if (x.name != y.name || x.type != y.type || x.len != y.len || x.dec != y.dec) return false;
  }
  return true;
}

std::string WithoutExtension(std::string_view path) {
  std::size_t slash = path.find_last_of("\\/");
  std::size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string(path);
  return std::string(path.substr(0, dot));
}

// The block number a memo pointer field holds; 0 for none.
std::uint32_t ReadPointer(const FieldDef& f, const char* rec) {
  const char* p = rec + f.offset;
  if (f.len == 4) return Le32(p);
  std::uint32_t n = 0;
  for (int i = 0; i < f.len; ++i)
    if (p[i] >= '0' && p[i] <= '9') n = n * 10 + static_cast<std::uint32_t>(p[i] - '0');
  return n;
}

void WritePointer(const FieldDef& f, char* rec, std::uint32_t block) {
  char* p = rec + f.offset;
  if (f.len == 4) {
    PutLe32(p, block);
    return;
  }
  std::memset(p, ' ', static_cast<std::size_t>(f.len));
  if (block == 0) return;
  std::string digits = std::to_string(block);
  std::memcpy(p + f.len - static_cast<int>(digits.size()), digits.data(), digits.size());
}

// A memo file: dBASE III (512-byte blocks, a text ended by 0x1A; the next free
// block in little-endian at the start) or FoxPro (block size in its header,
// each entry its type and length before the data; big-endian numbers).
struct MemoFormat {
  bool fox = false;
  std::uint32_t blockSize = 512;
};

// Reads the memo entry at the block: the bytes to append for it to another
// memo file of the same format (its block header and data, without padding).
bool ReadMemoEntry(const fs::OsFile& f, const MemoFormat& m, std::uint32_t block, std::string& entry) {
  const std::int64_t at = static_cast<std::int64_t>(block) * m.blockSize;
  entry.clear();
  if (m.fox) {
    char head[8];
    if (f.ReadAt(at, head, 8) != 8) return false;
    const std::uint32_t length = Be32(head + 4);
    if (at + 8 + static_cast<std::int64_t>(length) > f.Size()) return false;
    entry.assign(head, 8);
    entry.resize(8 + static_cast<std::size_t>(length));
    return f.ReadAt(at + 8, entry.data() + 8, length) == static_cast<long long>(length);
  }
  std::string chunk(m.blockSize, '\0');
  for (std::int64_t pos = at;; pos += m.blockSize) {
    long long n = f.ReadAt(pos, chunk.data(), chunk.size());
    if (n < 0) return false;
    const char* end = static_cast<const char*>(std::memchr(chunk.data(), kEof, static_cast<std::size_t>(n)));
    if (end) {
      entry.append(chunk.data(), static_cast<std::size_t>(end - chunk.data()));
      entry.append(2, kEof);
      return true;
    }
    if (n < static_cast<long long>(chunk.size())) return false;  // no end before the end of the file
    entry.append(chunk.data(), static_cast<std::size_t>(n));
  }
}

// Copies the memo texts of the records into the archive's memo file and
// points the records there. False after a failure went to the handler.
bool ArchiveMemos(const Table& table, const std::string& archiveSystemPath, std::string& records,
                  std::size_t count) {
  std::vector<const FieldDef*> memoFields;
  for (const auto& f : table.Fields())
    if (IsMemoField(f)) memoFields.push_back(&f);
  if (memoFields.empty()) return true;

  const std::uint8_t v = table.Version();
  const char* ext = v == 0x83 || v == 0x8B ? ".dbt" : ".fpt";
  const std::string sourceName = WithoutExtension(table.SystemPath()) + ext;
  const std::string archiveName = WithoutExtension(archiveSystemPath) + ext;
  const std::string sourceHost = HostPath(sourceName);
  const std::string archiveHost = HostPath(archiveName);
  const std::size_t len = static_cast<std::size_t>(table.RecordLength());

  bool anyMemo = false;
  for (std::size_t r = 0; r < count && !anyMemo; ++r)
    for (const auto* f : memoFields) anyMemo = anyMemo || ReadPointer(*f, records.data() + r * len) != 0;

  int os = 0;
  fs::OsFile source = fs::OsFile::Open(sourceHost, false, fs::OsFile::Lock::None, &os);
  if (!source.IsOpen()) {
    if (anyMemo) return Fail(kErrOpen, os, "the memo file cannot be read", sourceName);
  }
  std::string sourceHeader(512, '\0');
  MemoFormat m;
  m.fox = std::string_view(ext) == ".fpt";
  if (source.IsOpen()) {
    if (source.ReadAt(0, sourceHeader.data(), 512) != 512) return Fail(kErrRead, 0, "damaged memo file: no header", sourceName);
    if (m.fox) m.blockSize = bytes::Be16(sourceHeader, 6);
  } else if (m.fox) {
    sourceHeader[7] = 64;
    m.blockSize = 64;
  }
  if (m.blockSize == 0) return Fail(kErrCorrupt, 0, "damaged memo file: block size 0", sourceName);

  // The archive's memo file as it is, or a new one with the source's header.
  std::string archive;
  fs::OsFile held;
  if (File(archiveName)) {
    held = fs::OsFile::Open(archiveHost, false, fs::OsFile::Lock::Exclusive, &os);
    if (!held.IsOpen()) return Fail(kErrOpen, os, "the archive's memo file cannot be opened", archiveName);
    std::int64_t size = held.Size();
    archive.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
    if (size < 512 || held.ReadAt(0, archive.data(), archive.size()) != static_cast<long long>(archive.size()))
      return Fail(kErrRead, held.LastOsCode(), "the archive's memo file cannot be read", archiveName);
    const std::uint32_t archiveBlock =
        m.fox ? bytes::Be16(archive, 6) : 512u;
    if (archiveBlock != m.blockSize)
      return Fail(kErrCorrupt, 0, "the archive's memo file has another block size than the table's", archiveName);
  } else {
    archive = sourceHeader;
    std::fill(archive.begin(), archive.begin() + 4, '\0');
  }
  // New entries go after the next free block and after whatever the file
  // holds, so that nothing in it is overwritten.
  std::uint32_t next = m.fox ? Be32(archive, 0) : Le32(archive, 0);
  const auto blocksIn = [&](std::size_t bytes) { return static_cast<std::uint32_t>((bytes + m.blockSize - 1) / m.blockSize); };
  next = std::max({next, blocksIn(512), blocksIn(archive.size())});
  archive.resize(static_cast<std::size_t>(next) * m.blockSize, '\0');

  std::string entry;
  for (std::size_t r = 0; r < count; ++r) {
    char* rec = records.data() + r * len;
    for (const auto* f : memoFields) {
      const std::uint32_t block = ReadPointer(*f, rec);
      if (block == 0) continue;
      if (!ReadMemoEntry(source, m, block, entry))
        return Fail(kErrRead, source.LastOsCode(), "memo block " + std::to_string(block) + " cannot be read",
                    sourceName);
      WritePointer(*f, rec, next);
      archive.append(entry);
      const std::size_t padded = (entry.size() + m.blockSize - 1) / m.blockSize * m.blockSize;
      archive.append(padded - entry.size(), '\0');
      next += static_cast<std::uint32_t>(padded / m.blockSize);
    }
  }
  if (m.fox) PutBe32(archive.data(), next);
  else PutLe32(archive.data(), next);

  fs::AtomicFileWriter w(archiveHost);
  w.Write(archive);
  w.LockNew(fs::OsFile::Lock::Exclusive);
  if (!w.Ok() || !w.Commit()) return Fail(kErrWrite, w.OsCode(), "the archive's memo file cannot be written", archiveName);
  return true;
}

}  // namespace

bool AppendDeletedRecords(Table& table, std::string_view archiveSystemPath) {
  const std::string archiveName(archiveSystemPath);
  const std::size_t len = static_cast<std::size_t>(table.RecordLength());
  table.Flush();
  std::string removed;
  std::size_t count = 0;
  table.Scan([&](std::uint32_t, const char* rec) {
    if (rec[0] != '*') return;
    removed.append(rec, len);
    ++count;
  });
  if (count == 0) return true;

  // The archive as it is: held while it is replaced, and of the same fields.
  std::unique_ptr<Table> old;
  if (File(archiveName)) {
    Table::OpenOptions options;
    options.exclusive = true;
    options.readOnly = true;
    options.refusalMayDefault = false;
    old = Table::Open(archiveName, options);
    if (!old) return false;
    if (!SameFields(*old, table))
      return Fail(kErrCorrupt, 0, "the archive's fields are not those of " + table.SystemPath(), archiveName);
  }

  if (!ArchiveMemos(table, archiveName, removed, count)) return false;

  std::string header(old ? old->HeaderBytes() : table.HeaderBytes());
  const std::uint32_t kept = old ? old->RecCount() : 0;
  const std::uint32_t total = kept + static_cast<std::uint32_t>(count);
  int y, m, d;
  Date::Today().ToYmd(y, m, d);
  header[1] = static_cast<char>(y - 1900);
  header[2] = static_cast<char>(m);
  header[3] = static_cast<char>(d);
  PutLe32(header.data() + 4, total);

  const std::string archiveHost = HostPath(archiveName);
  fs::AtomicFileWriter w(archiveHost);
  w.Write(header);
  if (old) {
    // The records it holds, read through the handle that holds it.
    // (A failed write shows in w.Ok() below.)
    std::uint32_t seen = 0;
    old->Scan([&](std::uint32_t, const char* rec) {
      w.Write(std::string_view(rec, len));
      ++seen;
    });
    if (seen != kept) return Fail(kErrRead, 0, "the archive's records cannot be read", archiveName);
  }
  w.Write(removed);
  w.Write(std::string_view(&kEof, 1));
  w.LockNew(fs::OsFile::Lock::Exclusive);
  if (!w.Ok() || !w.Commit()) return Fail(kErrWrite, w.OsCode(), "the archive cannot be written", archiveName);
  return true;
}

}  // namespace platform::dbf
