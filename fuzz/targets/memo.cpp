// A table with memo fields and its memo file as another program wrote them,
// archived the way a pack archives removed records (every record flagged).
// The input: one byte whose lowest bit names the memo file .fpt (else .dbt),
// the table's length (4 bytes, low byte first), the table, then the memo
// file. What the archive takes must be exactly the blocks of the memo texts
// the records point to, as this file reads them on its own; a memo file that
// holds no sound entry where a record points is refused with nothing written.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "platform/dbf/archive.h"
#include "platform/dbf/table.h"

namespace fuzz {

namespace {

using platform::dbf::MemoKind;

std::uint32_t Le(const std::string& s, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}
std::uint32_t Be(const std::string& s, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The memo file as this target reads it: its block size, and for a block
// the bytes of the entry there (false when there is none).
struct MemoFile {
  MemoKind kind;
  std::string bytes;
  bool exists;

  std::uint32_t BlockSize() const {
    if (bytes.size() < 512) return 0;
    if (kind == MemoKind::FoxPro) return Be(bytes, 6, 2);
    if (kind == MemoKind::DbaseIV) return Le(bytes, 20, 2);
    return 512;
  }
  bool Entry(std::uint32_t block, std::string& entry) const {
    const std::uint64_t at = std::uint64_t{block} * BlockSize();
    if (at >= bytes.size()) return false;
    if (kind == MemoKind::DbaseIII) {
      const std::size_t end = bytes.find('\x1A', static_cast<std::size_t>(at));
      if (end == std::string::npos) return false;
      entry = bytes.substr(static_cast<std::size_t>(at), end - static_cast<std::size_t>(at)) + "\x1A\x1A";
      return true;
    }
    if (at + 8 > bytes.size()) return false;
    std::uint64_t length = 0;
    if (kind == MemoKind::FoxPro) {
      length = 8 + std::uint64_t{Be(bytes, static_cast<std::size_t>(at) + 4, 4)};
    } else {
      if (bytes.compare(static_cast<std::size_t>(at), 4, "\xFF\xFF\x08\x00", 4) != 0) return false;
      length = Le(bytes, static_cast<std::size_t>(at) + 4, 4);
      if (length < 8) return false;
    }
    if (at + length > bytes.size()) return false;
    entry = bytes.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
    return true;
  }
};

// The block a pointer field holds, read here as digits among blanks or, in
// four bytes, a binary number; false when the field holds something else.
bool Pointer(const platform::dbf::FieldDef& f, const char* rec, std::uint32_t& block) {
  return platform::dbf::ReadMemoPointer(f, rec + f.offset, block);
}

void RemoveWorkFiles() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(".", ec)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("m.") || name.starts_with("usun")) std::filesystem::remove(e.path(), ec);
  }
}

bool AnyArchiveFile() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(".", ec))
    if (e.path().filename().string().starts_with("usun")) return true;
  return false;
}

}  // namespace

int Memo(const std::uint8_t* data, std::size_t size) {
  Setup();
  RemoveWorkFiles();
  if (size < 5) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const bool fpt = (input[0] & 1) != 0;
  const std::size_t tableLength = std::min<std::size_t>(Le(input, 1, 4), size - 5);
  const std::string memoName = fpt ? "m.fpt" : "m.dbt";
  WriteFile("m.dbf", std::string_view(input).substr(5, tableLength));
  WriteFile(memoName, std::string_view(input).substr(5 + tableLength));

  auto t = platform::dbf::Table::Open("m.dbf", true, false, {});
  if (!t) return 0;
  const MemoKind kind = t->Memo();
  if (kind == MemoKind::None) return 0;
  const bool present = t->MemoPath() == memoName;  // else the memo file is missing
  const MemoFile memo{kind, present ? Slurp(memoName) : std::string(), present};

  // Every record is archived; what each memo field of each points to, in
  // the order the archive takes them.
  std::vector<const platform::dbf::FieldDef*> memoFields;
  for (const auto& f : t->Fields())
    if (platform::dbf::IsMemoType(t->Version(), f.type)) memoFields.push_back(&f);
  std::vector<std::string> entries;
  bool sound = !memo.exists || (memo.bytes.size() >= 512 && memo.BlockSize() != 0);
  std::vector<std::vector<std::uint32_t>> blocks;
  for (std::uint32_t r = 1; r <= t->RecCount(); ++r) {
    if (!t->Read(r)) Violation("a record of an opened table cannot be read");
    std::vector<std::uint32_t> b;
    for (const auto* f : memoFields) {
      std::uint32_t block = 0;
      if (!Pointer(*f, t->Buffer(), block)) Violation("the open let an unreadable memo pointer in");
      b.push_back(block);
      if (block == 0) continue;
      std::string entry;
      if (!memo.exists || !memo.Entry(block, entry)) sound = false;
      entries.push_back(entry);
    }
    blocks.push_back(b);
    t->SetDeleted(true);
  }
  if (t->RecCount() == 0) return 0;

  // Where the entries go: after the header, one after another in whole
  // blocks of the table's memo file (a new file's when it has none); a
  // pointer field too narrow for its new block number is refused as well.
  const std::uint32_t blockSize = memo.exists ? memo.BlockSize() : (kind == MemoKind::FoxPro ? 64 : 512);
  std::vector<std::uint32_t> expectedBlocks;
  std::string body;
  const std::uint64_t start = blockSize == 0 ? 0 : (512 + blockSize - 1) / blockSize * std::uint64_t{blockSize};
  if (sound) {
    std::size_t n = 0;
    for (const auto& b : blocks)
      for (std::size_t i = 0; i < memoFields.size(); ++i) {
        if (b[i] == 0) continue;
        const std::uint64_t block = (start + body.size()) / blockSize;
        const auto* f = memoFields[i];
        if (f->len != 4 && std::to_string(block).size() > static_cast<std::size_t>(f->len)) sound = false;
        expectedBlocks.push_back(static_cast<std::uint32_t>(block));
        body += entries[n++];
        body.resize((body.size() + blockSize - 1) / blockSize * blockSize, '\0');
      }
  }

  const std::size_t failuresBefore = FailureCount();
  const bool archived = platform::dbf::AppendDeletedRecords(*t, "usun.dbf");
  const std::string memoBefore = memo.exists ? Slurp(memoName) : std::string();
  if (memo.exists && memoBefore != memo.bytes) Violation("the archive changed the table's memo file");
  if (!archived) {
    if (FailureCount() == failuresBefore) Violation("a refused archive told no failure");
    if (AnyArchiveFile()) Violation("a refused archive left a file");
    if (sound) Violation("a sound memo file was refused");
    return 0;
  }
  if (!sound) Violation("a damaged memo file was archived");

  // The archive's memo file: the header's block size, then exactly the
  // entries, each padded to whole blocks, in record and field order.
  const std::string ext = kind == MemoKind::FoxPro ? ".fpt" : ".dbt";
  const std::string other = kind == MemoKind::FoxPro ? "usun.dbt" : "usun.fpt";
  if (std::filesystem::exists(other)) Violation("a second kind of memo file beside the archive");
  const MemoFile out{kind, Slurp("usun" + ext), true};
  if (out.BlockSize() != blockSize) Violation("the archive's memo file has another block size");
  if (out.bytes.size() != start + body.size() || out.bytes.compare(static_cast<std::size_t>(start), body.size(), body) != 0)
    Violation("the archive's memo file holds other than the memo texts' blocks");
  const std::uint32_t next = kind == MemoKind::FoxPro ? Be(out.bytes, 0, 4) : Le(out.bytes, 0, 4);
  if (std::uint64_t{next} * blockSize != out.bytes.size()) Violation("the archive's next free block is not its end");
  t->Close();

  // The archived records point to those entries, and the archive opens.
  auto a = platform::dbf::Table::Open("usun.dbf", false, true, {});
  if (!a) Violation("the archive does not open");
  if (a->RecCount() != blocks.size()) Violation("the archive holds a wrong number of records");
  std::size_t n = 0;
  for (std::uint32_t r = 1; r <= a->RecCount(); ++r) {
    if (!a->Read(r)) Violation("an archived record cannot be read");
    for (std::size_t i = 0; i < memoFields.size(); ++i) {
      std::uint32_t block = 0;
      if (!Pointer(*memoFields[i], a->Buffer(), block)) Violation("an archived memo pointer does not read");
      if (blocks[r - 1][i] == 0 ? block != 0 : block != expectedBlocks.at(n++))
        Violation("an archived record points to another memo text");
    }
  }
  return 0;
}

}  // namespace fuzz
