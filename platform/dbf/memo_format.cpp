/*
 * Decides which kind of memo file belongs to a table and reads and writes that file's header and
 * entries. The version byte and the field types lead to a MemoKind, with a look at the disk only
 * when the byte does not settle it. That kind then selects the extension, the byte order and the
 * block size in the functions that follow. ReadMemoEntry needs the same kind together with the
 * block size taken from the file's header, because a block number means nothing without them.
 */
#include "platform/dbf/memo_format.h"

#include <cstring>

#include "platform/bytes/byte_order.h"
#include "platform/dbf/header.h"
#include "platform/error/messages.h"
#include "platform/fs/system_path.h"

namespace platform::dbf {

namespace {

constexpr char kTextEnd = 0x1A;
constexpr std::uint32_t kDbaseBlock = 512;
constexpr std::uint32_t kFoxBlock = 64;
constexpr char kDbase4Mark[4] = {'\xFF', '\xFF', '\x08', '\x00'};

bool IsFoxProForm(std::uint8_t version) { return version == 0xF5 || IsVisualFoxPro(version); }

// Whether the name is there; a name that cannot be looked at counts as not
// there (opening it then tells why).
bool Exists(const std::string& systemPath) {
  fs::FileInfo info;
  int code = 0;
  return fs::CurrentVfs().Stat(HostPath(systemPath), true, &info, &code) && info.kind != fs::FileKind::Missing;
}

}  // namespace

bool IsMemoType(std::uint8_t version, char type) {
  if (type == 'M') return true;
  if (type == 'G' || type == 'P') return IsFoxProForm(version);
  if (type == 'W') return IsVisualFoxPro(version);
  return false;
}

bool HasMemoFields(std::uint8_t version, const std::vector<FieldDef>& fields) {
  for (const auto& f : fields)
    if (IsMemoType(version, f.type)) return true;
  return false;
}

MemoKind MemoKindOfVersion(std::uint8_t version) {
  switch (version) {
    case 0x83: case 0x87: return MemoKind::DbaseIII;
    case 0x8B: return MemoKind::DbaseIV;
    default: return IsFoxProForm(version) ? MemoKind::FoxPro : MemoKind::None;
  }
}

MemoKind ResolveMemoKind(std::uint8_t version, const std::vector<FieldDef>& fields, std::string_view tableSystemPath) {
  if (!HasMemoFields(version, fields)) return MemoKind::None;
  const MemoKind kind = MemoKindOfVersion(version);
  if (kind != MemoKind::None) return kind;
  // The .fpt is chosen only when it stands there without a .dbt; with both files, or neither, the
  // answer is dBASE III.
  if (!Exists(MemoPathOf(tableSystemPath, MemoKind::DbaseIII)) && Exists(MemoPathOf(tableSystemPath, MemoKind::FoxPro)))
    return MemoKind::FoxPro;
  return MemoKind::DbaseIII;
}

const char* MemoExtension(MemoKind kind) {
  switch (kind) {
    case MemoKind::DbaseIII: case MemoKind::DbaseIV: return ".dbt";
    case MemoKind::FoxPro: return ".fpt";
    default: return "";
  }
}

std::string MemoPathOf(std::string_view tableSystemPath, MemoKind kind) {
  return path::ReplaceExtension(tableSystemPath, MemoExtension(kind));
}

// With 0x83 the kind follows from the version byte alone, so ResolveMemoKind need not look for
// files beside the table.
std::uint8_t NewTableVersion(std::uint8_t version, const std::vector<FieldDef>& fields) {
  return version == 0x03 && HasMemoFields(version, fields) ? 0x83 : version;
}

std::string NewMemoHeader(MemoKind kind) {
  std::string h(kMemoHeaderBytes, '\0');
  switch (kind) {
    case MemoKind::FoxPro:
      // The header fills the first 512 / 64 = 8 blocks, numbered 0 to 7, so the first free one is
      // 8. With 512-byte blocks it fills block 0 alone, which is why the other kinds start at 1.
      bytes::PutBe32(h.data(), kMemoHeaderBytes / kFoxBlock);
      bytes::PutBe16(h, 6, static_cast<std::uint16_t>(kFoxBlock));
      break;
    case MemoKind::DbaseIV:
      bytes::PutLe32(h.data(), 1);
      bytes::PutLe16(h, 20, static_cast<std::uint16_t>(kDbaseBlock));
      break;
    default:
      bytes::PutLe32(h.data(), 1);
      break;
  }
  return h;
}

std::uint32_t MemoBlockSize(MemoKind kind, std::string_view header) {
  switch (kind) {
    // The size check covers the last byte read: offsets 6 and 7 here, 20 and 21 for dBASE IV.
    case MemoKind::FoxPro: return header.size() >= 8 ? bytes::Be16(header.data() + 6) : 0;
    case MemoKind::DbaseIV: return header.size() >= 22 ? bytes::Le16(header.data() + 20) : 0;
    default: return kDbaseBlock;
  }
}

std::uint32_t MemoNextFree(MemoKind kind, std::string_view header) {
  if (header.size() < 4) return 0;
  return kind == MemoKind::FoxPro ? bytes::Be32(header.data()) : bytes::Le32(header.data());
}

// The header must already hold at least four bytes, as one from NewMemoHeader does.
void PutMemoNextFree(MemoKind kind, std::string& header, std::uint32_t next) {
  if (kind == MemoKind::FoxPro) bytes::PutBe32(header.data(), next);
  else bytes::PutLe32(header.data(), next);
}

// The entry is cleared first but may hold part of the data after a failure, so use it only when
// true is returned.
bool ReadMemoEntry(const fs::OsFile& file, MemoKind kind, std::uint32_t blockSize, std::uint32_t block,
                   std::string& entry, std::string& problem) {
  entry.clear();
  const std::int64_t size = file.Size();
  // Widened before multiplying: block 10,000,000 of 512 bytes starts at 5,120,000,000, beyond 32
  // bits.
  const std::int64_t at = static_cast<std::int64_t>(block) * blockSize;
  if (blockSize == 0 || size < 0 || at >= size) {
    problem = Describe(Msg::MemoBlockPastEnd, {std::to_string(block)});
    return false;
  }
  if (kind == MemoKind::FoxPro || kind == MemoKind::DbaseIV) {
    char head[8];
    if (file.ReadAt(at, head, 8) != 8) {
      problem = Describe(Msg::MemoEntryWithoutHeader, {std::to_string(block)});
      return false;
    }
    std::int64_t length = 0;
    if (kind == MemoKind::FoxPro) {
      // The stored length leaves out the 8-byte block header, so 100 bytes of data make an entry
      // of 108. dBASE IV would store 108 itself, hence a length below 8 is rejected there.
      length = 8 + static_cast<std::int64_t>(bytes::Be32(head + 4));
    } else {
      length = bytes::Le32(head + 4);
      if (std::memcmp(head, kDbase4Mark, 4) != 0 || length < 8) {
        problem = Describe(Msg::MemoBlockNotEntry, {std::to_string(block)});
        return false;
      }
    }
    // Checked before the resize, so a damaged length cannot ask for more memory than the file has
    // bytes.
    if (at + length > size) {
      problem = Describe(Msg::MemoEntryPastEnd, {std::to_string(block)});
      return false;
    }
    entry.resize(static_cast<std::size_t>(length));
    if (file.ReadAt(at, entry.data(), entry.size()) != static_cast<long long>(entry.size())) {
      problem = Describe(Msg::MemoEntryUnreadable, {std::to_string(block)});
      return false;
    }
    return true;
  }
  std::string chunk(blockSize, '\0');
  // dBASE III stores no length, so the text is read block by block until an end mark turns up. A
  // text of 700 characters takes the whole first block and 188 bytes of the second, giving an
  // entry of 702 with its marks.
  for (std::int64_t pos = at;; pos += blockSize) {
    const long long n = file.ReadAt(pos, chunk.data(), chunk.size());
    if (n < 0) {
      problem = Describe(Msg::MemoTextUnreadable, {std::to_string(block)});
      return false;
    }
    // Only the first mark is searched for and both are written back, so a pair split over two
    // blocks needs no special care.
    const char* end = static_cast<const char*>(std::memchr(chunk.data(), kTextEnd, static_cast<std::size_t>(n)));
    if (end) {
      entry.append(chunk.data(), static_cast<std::size_t>(end - chunk.data()));
      entry.append(2, kTextEnd);
      return true;
    }
    // A short read without a mark means the file ended inside the text; this also stops the loop
    // when nothing at all was read.
    if (n < static_cast<long long>(chunk.size())) {
      problem = Describe(Msg::MemoTextUnterminated, {std::to_string(block)});
      return false;
    }
    entry.append(chunk.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace platform::dbf
