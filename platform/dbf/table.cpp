#include "platform/dbf/table.h"

#include <algorithm>
#include <cstring>

#include "platform/dbf/record_check.h"
#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/sort/radix_sort.h"

namespace platform::dbf {

namespace {

constexpr char kEof = 0x1A;
constexpr unsigned char kFieldTerminator = 0x0D;
constexpr int kBacklinkSize = 263;
// Records are read and written in blocks of about this size.
constexpr std::size_t kBlockBytes = 1 << 20;
// Read-ahead of records visited in order.
constexpr std::size_t kWindowBytes = 1 << 18;
// Read-ahead of records visited out of order: the store's size, and the
// largest gap between two wanted records that one read still spans (a gap
// costs less to read through than another read).
constexpr std::size_t kAheadBytes = 8 << 20;
constexpr std::size_t kAheadGapBytes = 8 << 10;

std::size_t AheadHash(std::uint32_t recno, std::size_t mask) {
  return (static_cast<std::size_t>(recno) * 0x9E3779B1u) & mask;
}

// Words of (record number << 32 | slot), the numbers all different and at
// most highest, put in increasing order. Many of them go by a radix sort on
// the record numbers, in digits of up to 11 bits.
void SortByRecordNumber(std::vector<std::uint64_t>& words, std::uint32_t highest) {
  constexpr std::size_t kFewWords = 4096, kMaxDigitBits = 11;
  if (words.size() < kFewWords) {
    std::sort(words.begin(), words.end());
    return;
  }
  std::size_t bits = 1;
  while (bits < 32 && (std::uint64_t{1} << bits) <= highest) ++bits;
  const sort::DigitPlan plan = sort::PlanDigits(bits, kMaxDigitBits);
  const std::size_t digitBits = plan.digitBits;
  const std::uint64_t mask = plan.Mask();
  sort::RadixSort(words, plan.digits, plan.Buckets(), [digitBits, mask](std::uint64_t w, std::size_t d) {
    return static_cast<std::size_t>((w >> (32 + d * digitBits)) & mask);
  });
}

unsigned Le16(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | (static_cast<unsigned>(static_cast<unsigned char>(s[at + 1])) << 8);
}
std::uint32_t Le32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}
void PutLe(std::string& s, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) {
    s[at + i] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
}

bool IsVisualFoxPro(std::uint8_t version) { return version == 0x30 || version == 0x31 || version == 0x32; }

// Binary fields are blank as zero bytes, the others as spaces.
char BlankByte(const FieldDef& f) {
  switch (f.type) {
    case 'I': case 'B': case 'Y': case 'T': case '0':
      return '\0';
    case 'M': case 'G': case 'P':
      return f.len == 4 ? '\0' : ' ';
    default:
      return ' ';
  }
}

std::string BlankRecord(const std::vector<FieldDef>& fields, int length) {
  std::string rec(static_cast<std::size_t>(length), ' ');
  for (const auto& f : fields) std::memset(rec.data() + f.offset, BlankByte(f), static_cast<std::size_t>(f.len));
  return rec;
}

void StampToday(std::string& header) {
  int y, m, d;
  Date::Today().ToYmd(y, m, d);
  header[1] = static_cast<char>(y - 1900);
  header[2] = static_cast<char>(m);
  header[3] = static_cast<char>(d);
}

std::string Num(long long n) { return std::to_string(n); }

// Files of closed tables that this process keeps locked, by the absolute
// form of their host path.
struct KeptHold {
  std::string key;
  fs::OsFile file;
};
std::vector<KeptHold>& KeptHolds() {
  static std::vector<KeptHold> kept;
  return kept;
}

std::string HoldKey(const std::string& hostPath) {
  const char sep = fs::CurrentVfs().Host().separator;
  const std::string here = std::string(".") + sep;
  std::string p = hostPath;
  while (p.compare(0, here.size(), here) == 0) p.erase(0, here.size());
  const bool absolute = (!p.empty() && p[0] == sep) || (p.size() > 1 && p[1] == ':');
  return absolute ? p : CurrentDir() + sep + p;
}

void KeepHold(const std::string& hostPath, fs::OsFile file) {
  if (file.IsOpen()) KeptHolds().push_back(KeptHold{HoldKey(hostPath), std::move(file)});
}

// The kept file that the host path names, taken out of the list; not open
// when none is kept.
fs::OsFile TakeKeptHold(const std::string& hostPath) {
  auto& kept = KeptHolds();
  if (kept.empty()) return {};
  const std::string key = HoldKey(hostPath);
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->key == key) {
      fs::OsFile f = std::move(it->file);
      kept.erase(it);
      return f;
    }
  }
  return {};
}

}  // namespace

Table::~Table() {
  // A failure here has been reported already; a destructor must not throw on.
  try {
    Close();
  } catch (...) {
  }
}

bool Table::Fail(int genCode, int osCode, std::string description, const char* operation) const {
  auto e = MakeError(genCode, "DBFDBE", 1000 + genCode, std::move(description), operation, systemPath_, osCode);
  Value answer = RaiseError(e);
  (void)answer;
  return false;
}

std::unique_ptr<Table> Table::Open(std::string_view systemPath, bool exclusive, Here here) {
  return Open(systemPath, exclusive, false, here);
}

std::unique_ptr<Table> Table::Open(std::string_view systemPath, bool exclusive, bool readOnly, Here here) {
  OpenOptions options;
  options.exclusive = exclusive;
  options.readOnly = readOnly;
  return Open(systemPath, options, here);
}

std::unique_ptr<Table> Table::Open(std::string_view systemPath, const OpenOptions& options, Here here) {
  AtLine(here);
  std::unique_ptr<Table> t(new Table);
  t->systemPath_ = std::string(systemPath);
  t->hostPath_ = platform::HostPath(systemPath);
  t->exclusive_ = options.exclusive;
  t->readOnly_ = options.readOnly;
  int os = 0;
  t->file_ = TakeKeptHold(t->hostPath_);
  if (!t->file_.IsOpen())
    t->file_ = fs::OsFile::Open(t->hostPath_, !options.readOnly,
                                options.exclusive ? fs::OsFile::Lock::Exclusive : fs::OsFile::Lock::Shared, &os);
  if (options.osCode) *options.osCode = os;
  if (!t->file_.IsOpen()) {
    auto e = MakeError(kErrOpen, "DBFDBE", 1001,
                       os == kOsSharingViolation ? "the table is in use by another process" : "the table cannot be opened",
                       "DbUseArea", t->systemPath_, os);
    e->canDefault = os == kOsSharingViolation && options.refusalMayDefault;
    e->Args = List{Value(std::string(systemPath))};
    RaiseError(e);
    return nullptr;
  }
  // Held for exclusive use, no writer of the table can be at work: what a
  // replacement cut short left beside it goes.
  if (t->exclusive_ && !t->readOnly_) fs::RemoveLeftoverTemporaries(t->hostPath_);

  std::int64_t size = t->file_.Size();
  std::string head(32, '\0');
  std::string problem;
  if (size < 32) {
    problem = "the file is shorter than a table header";
  } else if (t->file_.ReadAt(0, head.data(), 32) != 32) {
    t->Fail(kErrRead, t->file_.LastOsCode(), "the table header cannot be read", "DbUseArea");
    return nullptr;
  } else {
    std::size_t length = Le16(head, 8);
    if (length >= 32 && static_cast<std::int64_t>(length) <= size) {
      head.resize(length);
      if (t->file_.ReadAt(0, head.data(), length) != static_cast<long long>(length)) {
        t->Fail(kErrRead, t->file_.LastOsCode(), "the table header cannot be read", "DbUseArea");
        return nullptr;
      }
    }
    if (t->ReadHeader(head, size, problem)) t->CheckRecords(problem);
  }
  if (!problem.empty()) {
    t->file_.Close();
    t->Fail(kErrCorrupt, 0, "damaged table: " + problem, "DbUseArea");
    return nullptr;
  }
  return t;
}

// Reads the header and checks it against itself and the file's size; problem
// names the first inconsistency found.
bool Table::ReadHeader(std::string_view headerBytes, std::int64_t fileSize, std::string& problem) {
  std::string h(headerBytes);
  version_ = static_cast<std::uint8_t>(h[0]);
  updated_[0] = static_cast<std::uint8_t>(h[1]);
  updated_[1] = static_cast<std::uint8_t>(h[2]);
  updated_[2] = static_cast<std::uint8_t>(h[3]);
  recCount_ = Le32(h, 4);
  headerLength_ = static_cast<int>(Le16(h, 8));
  recordLength_ = static_cast<int>(Le16(h, 10));
  codePage_ = static_cast<std::uint8_t>(h[29]);

  if (headerLength_ < 33) {
    problem = "header length " + Num(headerLength_) + " is too small";
    return false;
  }
  if (headerLength_ > fileSize) {
    problem = "header length " + Num(headerLength_) + " runs past the end of the file (" + Num(fileSize) + " bytes)";
    return false;
  }

  const bool vfp = IsVisualFoxPro(version_);
  std::size_t pos = 32;
  int offset = 1;
  fields_.clear();
  while (true) {
    if (pos >= h.size()) {
      problem = "the field list has no terminator";
      return false;
    }
    if (static_cast<unsigned char>(h[pos]) == kFieldTerminator) break;
    if (pos + 32 > h.size()) {
      problem = "the field list has no terminator";
      return false;
    }
    FieldDef f;
    std::size_t n = 0;
    while (n < 11 && h[pos + n] != '\0') ++n;
    f.name = h.substr(pos, n);
    f.type = h[pos + 11];
    f.len = static_cast<unsigned char>(h[pos + 16]);
    f.dec = static_cast<unsigned char>(h[pos + 17]);
    if (f.type == 'C' && !vfp) {
      // Long character fields keep the high byte of their length in the decimals.
      f.len += f.dec * 256;
      f.dec = 0;
    }
    f.flags = static_cast<std::uint8_t>(h[pos + 18]);
    f.offset = offset;
    if (f.len == 0) {
      problem = "field " + f.name + " has length 0";
      return false;
    }
    offset += f.len;
    fields_.push_back(std::move(f));
    pos += 32;
  }
  if (fields_.empty()) {
    problem = "the table has no fields";
    return false;
  }
  if (vfp && pos + 1 + kBacklinkSize > h.size()) {
    problem = "the header has no room for the backlink";
    return false;
  }
  if (offset != recordLength_) {
    problem = "record length " + Num(recordLength_) + " does not match the fields (" + Num(offset) + ")";
    return false;
  }
  // After the records an end-of-file mark, or nothing, or less than a record
  // of anything. One complete record more than the header counts is an
  // append whose count did not reach the header: it is read as a record.
  const std::int64_t data = fileSize - headerLength_;
  const std::int64_t whole = data / recordLength_;
  const std::int64_t rest = data % recordLength_;
  if (whole < recCount_) {
    problem = rest > 1 ? "the file ends inside record " + Num(whole + 1) + " (the header counts " + Num(recCount_) +
                             " records)"
                       : "the header counts " + Num(recCount_) + " records but the file holds only " + Num(whole);
    return false;
  }
  if (whole == static_cast<std::int64_t>(recCount_) + 1 && rest <= 1) {
    ++recCount_;
  } else if (whole > recCount_) {
    problem = "the file holds " + Num(whole) + " records but the header counts only " + Num(recCount_);
    return false;
  }

  header_ = std::move(h);
  diskCount_ = recCount_;
  buffer_ = BlankRecord(fields_, recordLength_);
  writtenFields_.assign(fields_.size(), false);
  return true;
}

std::string Table::MemoPath() const {
  const std::size_t slash = systemPath_.find_last_of("\\/");
  const std::size_t dot = systemPath_.find_last_of('.');
  const std::string stem =
      dot != std::string::npos && (slash == std::string::npos || dot > slash) ? systemPath_.substr(0, dot) : systemPath_;
  const bool fox = version_ == 0xF5 || IsVisualFoxPro(version_);
  return stem + (fox ? ".fpt" : ".dbt");
}

// Every record is checked before the table is used, so that no value is
// misread and nothing is written to a damaged file; problem names the first
// record found wrong.
bool Table::CheckRecords(std::string& problem) {
  MemoLimit memo;
  for (const auto& f : fields_) {
    if (f.type != 'M') continue;
    const std::string memoPath = MemoPath();
    const std::size_t slash = memoPath.find_last_of("\\/");
    memo.name = slash == std::string::npos ? memoPath : memoPath.substr(slash + 1);
    int os = 0;
    fs::OsFile file = fs::OsFile::Open(platform::HostPath(memoPath), false, fs::OsFile::Lock::None, &os);
    if (file.IsOpen()) {
      memo.exists = true;
      memo.size = static_cast<std::uint64_t>(std::max<std::int64_t>(0, file.Size()));
      // A FoxPro memo file keeps its block size in bytes 6 and 7, high byte first.
      unsigned char head[8] = {};
      if (memoPath.ends_with(".fpt") &&
          file.ReadAt(0, reinterpret_cast<char*>(head), sizeof head) == static_cast<long long>(sizeof head))
        memo.blockSize = std::max(1u, static_cast<unsigned>(head[6]) << 8 | head[7]);
    }
    break;
  }
  const RecordCheck check(fields_, std::move(memo));

  const std::size_t len = static_cast<std::size_t>(recordLength_);
  const std::size_t perBlock = std::max<std::size_t>(1, kBlockBytes / len);
  std::string block;
  for (std::uint32_t first = 1; first <= recCount_;) {
    const std::size_t n = std::min<std::size_t>(perBlock, recCount_ - first + 1);
    block.resize(n * len + RecordCheck::kPadding, ' ');
    if (file_.ReadAt(RecordOffset(first), block.data(), n * len) != static_cast<long long>(n * len)) {
      problem = "records from " + Num(first) + " on cannot be read";
      return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (check.Check(block.data() + i * len, problem)) continue;
      problem = "record " + Num(first + static_cast<std::uint32_t>(i)) + ": " + problem;
      return false;
    }
    first += static_cast<std::uint32_t>(n);
  }
  return true;
}

std::unique_ptr<Table> Table::Create(std::string_view systemPath, const std::vector<FieldDef>& fieldsIn,
                                     std::uint8_t version, std::uint8_t codePage, Here here) {
  AtLine(here);
  std::unique_ptr<Table> t(new Table);
  t->systemPath_ = std::string(systemPath);
  t->hostPath_ = platform::HostPath(systemPath);
  const bool vfp = IsVisualFoxPro(version);

  // Field definitions: names upper-cased, fixed lengths of the fixed types.
  std::vector<FieldDef> fields;
  std::string problem;
  int offset = 1;
  bool memo = false;
  for (const auto& in : fieldsIn) {
    FieldDef f = in;
    f.name = Upper(f.name);
    f.type = static_cast<char>(Upper(std::string(1, f.type))[0]);
    switch (f.type) {
      case 'D': case 'B': case 'Y': case 'T': f.len = 8; f.dec = f.type == 'Y' ? 4 : (f.type == 'B' ? f.dec : 0); break;
      case 'L': f.len = 1; f.dec = 0; break;
      case 'I': f.len = 4; f.dec = 0; break;
      case 'M': f.len = vfp ? 4 : 10; f.dec = 0; memo = true; break;
      case 'C':
        if (f.len < 1 || f.len > (vfp ? 254 : 65535)) problem = "field " + f.name + ": length " + Num(f.len);
        f.dec = 0;
        break;
      case 'N': case 'F':
        if (f.len < 1 || f.len > 20 || f.dec < 0 || (f.dec > 0 && f.dec > f.len - 2))
          problem = "field " + f.name + ": size " + Num(f.len) + "," + Num(f.dec);
        break;
      default:
        problem = "field " + f.name + ": type " + std::string(1, f.type) + " cannot be created";
    }
    if (f.name.empty() || f.name.size() > 10) problem = "field name \"" + f.name + "\" must have 1 to 10 characters";
    for (const auto& g : fields)
      if (g.name == f.name) problem = "field " + f.name + " is given twice";
    f.offset = offset;
    offset += f.len;
    fields.push_back(std::move(f));
  }
  if (fields.empty()) problem = "a table needs at least one field";
  if (offset > 65535) problem = "the record is longer than 65535 bytes";
  if (!problem.empty()) {
    t->Fail(kErrArgument, 0, "cannot create the table: " + problem, "DbCreate");
    return nullptr;
  }
  if (version == 0x03 && memo) version = 0x83;

  // Header.
  std::size_t headerLength = 32 + 32 * fields.size() + (vfp ? 1 + kBacklinkSize : 2);
  std::string h(headerLength, '\0');
  h[0] = static_cast<char>(version);
  StampToday(h);
  PutLe(h, 8, static_cast<std::uint32_t>(headerLength), 2);
  PutLe(h, 10, static_cast<std::uint32_t>(offset), 2);
  if (vfp && memo) h[28] = 0x02;
  h[29] = static_cast<char>(codePage);
  std::size_t pos = 32;
  for (const auto& f : fields) {
    std::memcpy(h.data() + pos, f.name.data(), f.name.size());
    h[pos + 11] = f.type;
    if (vfp) PutLe(h, pos + 12, static_cast<std::uint32_t>(f.offset), 4);
    h[pos + 16] = static_cast<char>(f.len & 0xFF);
    h[pos + 17] = static_cast<char>(f.type == 'C' ? (f.len >> 8) : f.dec);
    h[pos + 18] = static_cast<char>(f.flags);
    pos += 32;
  }
  h[pos] = static_cast<char>(kFieldTerminator);

  // An existing table held by another process is not replaced under it.
  int os = 0;
  {
    fs::OsFile existing = fs::OsFile::Open(t->hostPath_, false, fs::OsFile::Lock::Exclusive, &os);
    if (!existing.IsOpen() && os == kOsSharingViolation) {
      t->Fail(kErrCreate, os, "the table is in use by another process", "DbCreate");
      return nullptr;
    }
  }
  // Memo fields get an empty memo file: its 512-byte header, which names the
  // next free block (FoxPro: high byte first, and the block size of 64).
  if (memo) {
    t->version_ = version;
    const bool fox = version == 0xF5 || vfp;
    std::string memoHead(512, '\0');
    if (fox) {
      memoHead[3] = 512 / 64;
      memoHead[7] = 64;
    } else {
      memoHead[0] = 1;
    }
    if (!fs::ReplaceFile(platform::HostPath(t->MemoPath()), memoHead, &os)) {
      t->Fail(kErrCreate, os, "the memo file " + t->MemoPath() + " cannot be created", "DbCreate");
      return nullptr;
    }
  }
  fs::AtomicFileWriter w(t->hostPath_);
  if (!w.Write(h) || !w.Write(std::string_view(&kEof, 1)) || !w.LockNew(fs::OsFile::Lock::Exclusive) || !w.Commit()) {
    t->Fail(kErrCreate, w.OsCode(), "the table cannot be created", "DbCreate");
    return nullptr;
  }
  t->file_ = w.TakeFile();
  t->exclusive_ = true;
  t->ReadHeader(h, static_cast<std::int64_t>(h.size()) + 1, problem);
  return t;
}

int Table::FieldIndex(std::string_view name) const {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (SameUpper(fields_[i].name, name)) return static_cast<int>(i);
  return -1;
}

int Table::CodePageNumber() const {
  switch (codePage_) {
    case 0x00: case 0x64: return 852;
    case 0x01: return 437;
    case 0x02: return 850;
    case 0x03: return 1252;
    case 0x65: return 866;
    case 0x66: return 865;
    case 0x67: return 861;
    case 0x6A: return 737;
    case 0x6B: return 857;
    case 0x96: return 10007;
    case 0x97: return 10029;
    case 0xC8: return 1250;
    case 0xC9: return 1251;
    case 0xCA: return 1254;
    case 0xCB: return 1253;
    default: return 0;
  }
}

Date Table::LastUpdate() const {
  if (updated_[1] == 0 || updated_[2] == 0) return Date{};
  return Date::FromYmd(1900 + updated_[0], updated_[1], updated_[2]);
}

bool Table::WriteBack() {
  if (!bufferDirty_ || bufferRecNo_ == 0) return true;
  if (std::size_t place = AheadPlace(bufferRecNo_); place != kNotAhead)
    std::memcpy(ahead_.data() + place, buffer_.data(), buffer_.size());
  if (bufferRecNo_ > diskCount_) {
    std::size_t at = static_cast<std::size_t>(bufferRecNo_ - diskCount_ - 1) * recordLength_;
    std::memcpy(pending_.data() + at, buffer_.data(), buffer_.size());
  } else if (windowFirst_ != 0 && bufferRecNo_ >= windowFirst_ && bufferRecNo_ < windowFirst_ + windowCount_) {
    std::size_t at = static_cast<std::size_t>(bufferRecNo_ - windowFirst_) * recordLength_;
    std::memcpy(window_.data() + at, buffer_.data(), buffer_.size());
    windowDirty_ = true;
  } else {
    unsynced_ = true;
    if (!file_.WriteAt(RecordOffset(bufferRecNo_), buffer_.data(), buffer_.size()))
      return Fail(kErrWrite, file_.LastOsCode(), "record " + Num(bufferRecNo_) + " cannot be written", "DbCommit");
  }
  bufferDirty_ = false;
  headerDirty_ = true;
  return true;
}

// Appended records go to the file in one write with the end-of-file byte,
// then the header learns the new count.
bool Table::FlushWindow() {
  if (!windowDirty_) return true;
  unsynced_ = true;
  if (!file_.WriteAt(RecordOffset(windowFirst_), window_.data(),
                     static_cast<std::size_t>(windowCount_) * recordLength_))
    return Fail(kErrWrite, file_.LastOsCode(), "records from " + Num(windowFirst_) + " on cannot be written",
                "DbCommit");
  windowDirty_ = false;
  return true;
}

bool Table::WriteAppended() {
  if (!WriteBack() || !FlushWindow()) return false;
  if (pending_.empty()) return true;
  pending_.push_back(kEof);
  unsynced_ = true;
  bool ok = file_.WriteAt(RecordOffset(diskCount_ + 1), pending_.data(), pending_.size());
  pending_.pop_back();
  if (!ok) return Fail(kErrWrite, file_.LastOsCode(), "appended records cannot be written", "DbAppend");
  diskCount_ = recCount_;
  pending_.clear();
  return WriteHeader();
}

bool Table::WriteHeader() {
  StampToday(header_);
  PutLe(header_, 4, recCount_, 4);
  updated_[0] = static_cast<std::uint8_t>(header_[1]);
  updated_[1] = static_cast<std::uint8_t>(header_[2]);
  updated_[2] = static_cast<std::uint8_t>(header_[3]);
  unsynced_ = true;
  if (!file_.WriteAt(0, header_.data(), 8))
    return Fail(kErrWrite, file_.LastOsCode(), "the table header cannot be written", "DbCommit");
  headerDirty_ = false;
  return true;
}

bool Table::Read(std::uint32_t recno) {
  if (!file_.IsOpen() || recno == 0 || recno > recCount_) return false;
  if (recno == bufferRecNo_ && bufferDirty_) return true;
  if (!WriteBack()) return false;
  const std::uint32_t previous = lastRead_;
  lastRead_ = recno;
  if (recno > diskCount_) {
    std::size_t at = static_cast<std::size_t>(recno - diskCount_ - 1) * recordLength_;
    std::memcpy(buffer_.data(), pending_.data() + at, buffer_.size());
  } else if (windowFirst_ != 0 && recno >= windowFirst_ && recno < windowFirst_ + windowCount_) {
    std::size_t at = static_cast<std::size_t>(recno - windowFirst_) * recordLength_;
    std::memcpy(buffer_.data(), window_.data() + at, buffer_.size());
  } else if (std::size_t place = AheadPlace(recno); place != kNotAhead) {
    std::memcpy(buffer_.data(), ahead_.data() + place, buffer_.size());
  } else if (exclusive_ && recno == previous + 1 && recno < diskCount_) {
    // Reading on in record order: fetch the next block at once.
    if (!FlushWindow()) return false;
    const std::size_t len = static_cast<std::size_t>(recordLength_);
    const std::uint32_t count =
        static_cast<std::uint32_t>(std::min<std::size_t>(std::max<std::size_t>(1, kWindowBytes / len),
                                                         diskCount_ - recno + 1));
    window_.resize(count * len);
    windowFirst_ = 0;
    if (file_.ReadAt(RecordOffset(recno), window_.data(), window_.size()) != static_cast<long long>(window_.size())) {
      bufferRecNo_ = 0;
      return Fail(kErrRead, file_.LastOsCode(), "record " + Num(recno) + " cannot be read", "DbGoto");
    }
    windowFirst_ = recno;
    windowCount_ = count;
    std::memcpy(buffer_.data(), window_.data(), buffer_.size());
  } else if (file_.ReadAt(RecordOffset(recno), buffer_.data(), buffer_.size()) !=
             static_cast<long long>(buffer_.size())) {
    bufferRecNo_ = 0;
    return Fail(kErrRead, file_.LastOsCode(), "record " + Num(recno) + " cannot be read", "DbGoto");
  }
  bufferRecNo_ = recno;
  return true;
}

Value Table::Get(int field) const {
  if (field < 0 || field >= static_cast<int>(fields_.size())) return {};
  return DecodeField(fields_[static_cast<std::size_t>(field)], buffer_.data());
}

bool Table::Put(int field, const Value& v) {
  if (field < 0 || field >= static_cast<int>(fields_.size()))
    return Fail(kErrNoField, 0, "no field number " + Num(field), "FieldPut");
  const FieldDef& f = fields_[static_cast<std::size_t>(field)];
  if (readOnly_) return Fail(kErrWrite, kOsAccessDenied, "the table is open read-only", "FieldPut");
  if (bufferRecNo_ == 0) return Fail(kErrArgument, 0, "no record to write field " + f.name + " into", "FieldPut");
  // The value is encoded beside the record, so that a refused one leaves it as it was.
  std::string& scratch = scratch_;
  scratch.assign(buffer_);
  switch (EncodeField(f, v, scratch.data())) {
    case EncodeResult::Ok:
      break;
    case EncodeResult::TooWide: {
      auto e = MakeError(kErrNumericWidth, "DBFDBE", 1000 + kErrNumericWidth,
                         "the number " + Var2Char(v) + " does not fit field " + f.name + " (" + std::string(1, f.type) +
                             " " + Num(f.len) + "," + Num(f.dec) + ")",
                         "FieldPut", systemPath_);
      e->Args = List{v};
      RaiseError(e);
      return false;
    }
    case EncodeResult::WrongType: {
      auto e = MakeError(kErrType, "DBFDBE", 1000 + kErrType,
                         f.type == 'M' ? "memo field " + f.name + " cannot be written"
                                       : "a value of type " + std::string(1, v.ValType()) + " does not fit field " +
                                             f.name + " of type " + std::string(1, f.type),
                         "FieldPut", systemPath_);
      e->Args = List{v};
      RaiseError(e);
      return false;
    }
  }
  std::memcpy(buffer_.data() + f.offset, scratch.data() + f.offset, static_cast<std::size_t>(f.len));
  bufferDirty_ = true;
  writtenFields_[static_cast<std::size_t>(field)] = true;
  anyFieldWritten_ = true;
  return true;
}

void Table::SetDeleted(bool deleted) {
  if (bufferRecNo_ == 0) return;
  char flag = deleted ? '*' : ' ';
  if (buffer_[0] == flag) return;
  if (readOnly_) {
    Fail(kErrWrite, kOsAccessDenied, "the table is open read-only", deleted ? "DbDelete" : "DbRecall");
    return;
  }
  buffer_[0] = flag;
  bufferDirty_ = true;
  deletedChanged_ = true;
}

bool Table::Flush() {
  if (!file_.IsOpen()) return false;
  if (!WriteAppended()) return false;
  if (headerDirty_) return WriteHeader();
  return true;
}

bool Table::Sync() {
  if (!Flush()) return false;
  if (!unsynced_) return true;
  if (!file_.Sync()) return Fail(kErrWrite, file_.LastOsCode(), "the table cannot be put on disk", "DbCommit");
  unsynced_ = false;
  return true;
}

std::uint32_t Table::Append() {
  if (!file_.IsOpen()) return 0;
  if (readOnly_) {
    Fail(kErrWrite, kOsAccessDenied, "the table is open read-only", "DbAppend");
    return 0;
  }
  if (!WriteBack()) return 0;
  if (pending_.size() >= kBlockBytes && !WriteAppended()) return 0;
  if (recCount_ == 0xFFFFFFFFu) {
    Fail(kErrWrite, 0, "the table is full", "DbAppend");
    return 0;
  }
  buffer_ = BlankRecord(fields_, recordLength_);
  pending_.append(buffer_);
  ++recCount_;
  bufferRecNo_ = recCount_;
  bufferDirty_ = true;
  headerDirty_ = true;
  appended_ = true;
  return recCount_;
}

std::size_t Table::AheadPlace(std::uint32_t recno) const {
  if (aheadOrder_.empty() || recno == 0) return kNotAhead;
  const std::size_t len = static_cast<std::size_t>(recordLength_);
  // Along the walk: the record at the cursor, the next or the one before.
  for (std::size_t at : {aheadCursor_, aheadCursor_ + 1, aheadCursor_ - 1}) {
    if (at < aheadOrder_.size() && aheadOrder_[at] == recno) {
      aheadCursor_ = at;
      return at * len;
    }
  }
  const std::size_t mask = aheadKeys_.size() - 1;
  for (std::size_t i = AheadHash(recno, mask);; i = (i + 1) & mask) {
    if (aheadKeys_[i] == recno) {
      aheadCursor_ = aheadSlots_[i];
      return aheadCursor_ * len;
    }
    if (aheadKeys_[i] == 0) return kNotAhead;
  }
}

void Table::DropAhead() {
  std::string().swap(ahead_);
  std::vector<std::uint32_t>().swap(aheadOrder_);
  std::vector<std::uint32_t>().swap(aheadKeys_);
  std::vector<std::uint32_t>().swap(aheadSlots_);
  aheadCursor_ = 0;
}

std::size_t Table::ReadAheadCapacity() const {
  return std::max<std::size_t>(1, kAheadBytes / static_cast<std::size_t>(recordLength_));
}

void Table::ReadAhead(const std::uint32_t* recnos, std::size_t count) {
  DropAhead();
  if (!file_.IsOpen() || !exclusive_) return;
  // The file must hold every change before records are read from it.
  if (!WriteBack() || !FlushWindow()) return;

  // The records in the order asked for, each once.
  const std::size_t wantedMax = std::min(count, ReadAheadCapacity());
  std::size_t slots = 1;
  while (slots < 2 * wantedMax) slots <<= 1;
  aheadKeys_.assign(slots, 0);
  aheadSlots_.assign(slots, 0);
  aheadOrder_.reserve(wantedMax);
  for (std::size_t k = 0; k < count && aheadOrder_.size() < wantedMax; ++k) {
    const std::uint32_t r = recnos[k];
    if (r < 1 || r > diskCount_) continue;
    std::size_t i = AheadHash(r, slots - 1);
    while (aheadKeys_[i] != 0 && aheadKeys_[i] != r) i = (i + 1) & (slots - 1);
    if (aheadKeys_[i] == r) continue;
    aheadKeys_[i] = r;
    aheadSlots_[i] = static_cast<std::uint32_t>(aheadOrder_.size());
    aheadOrder_.push_back(r);
  }
  if (aheadOrder_.empty()) {
    DropAhead();
    return;
  }

  // Read in record order: (record number, slot) pairs sorted by number.
  const std::size_t n = aheadOrder_.size();
  std::vector<std::uint64_t> byRecord(n);
  for (std::size_t k = 0; k < n; ++k) byRecord[k] = std::uint64_t{aheadOrder_[k]} << 32 | k;
  SortByRecordNumber(byRecord, diskCount_);

  const std::size_t len = static_cast<std::size_t>(recordLength_);
  ahead_.resize(n * len);
  const std::uint32_t gap = static_cast<std::uint32_t>(std::max<std::size_t>(1, kAheadGapBytes / len));
  const std::uint32_t span = static_cast<std::uint32_t>(std::max<std::size_t>(1, kBlockBytes / len));
  auto recnoAt = [&](std::size_t k) { return static_cast<std::uint32_t>(byRecord[k] >> 32); };
  std::string block;
  // Runs of wanted records close together are read with one read each.
  for (std::size_t first = 0; first < n;) {
    std::size_t last = first;
    while (last + 1 < n && recnoAt(last + 1) - recnoAt(last) <= gap && recnoAt(last + 1) - recnoAt(first) < span)
      ++last;
    const std::uint32_t from = recnoAt(first);
    const std::size_t bytes = static_cast<std::size_t>(recnoAt(last) - from + 1) * len;
    block.resize(bytes);
    if (file_.ReadAt(RecordOffset(from), block.data(), bytes) != static_cast<long long>(bytes)) {
      DropAhead();
      Fail(kErrRead, file_.LastOsCode(), "record " + Num(from) + " cannot be read", "DbSkip");
      return;
    }
    for (std::size_t k = first; k <= last; ++k) {
      const std::size_t slot = static_cast<std::size_t>(byRecord[k] & 0xFFFFFFFFu);
      std::memcpy(ahead_.data() + slot * len, block.data() + static_cast<std::size_t>(recnoAt(k) - from) * len, len);
    }
    first = last + 1;
  }
}

void Table::Scan(const std::function<void(std::uint32_t recno, const char* rec)>& fn) {
  if (!file_.IsOpen() || !WriteAppended()) return;
  const std::size_t perBlock = std::max<std::size_t>(1, kBlockBytes / static_cast<std::size_t>(recordLength_));
  std::string block(perBlock * static_cast<std::size_t>(recordLength_), '\0');
  for (std::uint32_t first = 1; first <= diskCount_;) {
    std::size_t n = std::min<std::size_t>(perBlock, diskCount_ - first + 1);
    std::size_t bytes = n * static_cast<std::size_t>(recordLength_);
    if (file_.ReadAt(RecordOffset(first), block.data(), bytes) != static_cast<long long>(bytes)) {
      Fail(kErrRead, file_.LastOsCode(), "records from " + Num(first) + " on cannot be read", "DbEval");
      return;
    }
    for (std::size_t i = 0; i < n; ++i)
      fn(first + static_cast<std::uint32_t>(i), block.data() + i * static_cast<std::size_t>(recordLength_));
    first += static_cast<std::uint32_t>(n);
  }
}

bool Table::Pack() { return Replace(false, "DbPack"); }
bool Table::Zap() { return Replace(true, "DbZap"); }

// Writes the table anew beside the old one (header as it is, the kept records
// byte for byte, the end-of-file byte), locks it and renames it over the old
// file: at every moment the name holds either the whole old or the whole new
// table.
bool Table::Replace(bool zap, const char* operation) {
  if (!file_.IsOpen()) return false;
  if (readOnly_ || !exclusive_)
    return Fail(kErrWrite, 0, std::string(operation) + " needs the table open for exclusive use", operation);
  if (zap && !WriteAppended()) return false;

  fs::AtomicFileWriter w(hostPath_);
  if (!w.Ok()) return Fail(kErrCreate, w.OsCode(), "the new table file cannot be created", operation);
  std::string header = header_.substr(0, static_cast<std::size_t>(headerLength_));
  w.Write(header);

  std::uint32_t kept = 0;
  if (!zap) {
    // Changes not yet written (the record buffer, the read-ahead window,
    // appended records) go straight into the new file; the old file is not
    // touched, so until the new one takes its name it is the table as it was
    // before them (records flagged for deletion included).
    const std::size_t len = static_cast<std::size_t>(recordLength_);
    const bool bufferChanged = bufferDirty_ && bufferRecNo_ != 0;
    auto overlay = [&](std::uint32_t first, std::size_t n, char* block) {
      const std::uint32_t last = first + static_cast<std::uint32_t>(n) - 1;
      if (windowDirty_ && windowFirst_ != 0) {
        const std::uint32_t from = std::max(first, windowFirst_);
        const std::uint32_t to = std::min(last, windowFirst_ + windowCount_ - 1);
        if (from <= to)
          std::memcpy(block + static_cast<std::size_t>(from - first) * len,
                      window_.data() + static_cast<std::size_t>(from - windowFirst_) * len,
                      static_cast<std::size_t>(to - from + 1) * len);
      }
      if (bufferChanged && bufferRecNo_ >= first && bufferRecNo_ <= last)
        std::memcpy(block + static_cast<std::size_t>(bufferRecNo_ - first) * len, buffer_.data(), len);
    };
    auto keep = [&](const char* block, std::size_t n, std::string& out) {
      out.clear();
      for (std::size_t i = 0; i < n; ++i) {
        const char* rec = block + i * len;
        if (rec[0] == '*') continue;
        out.append(rec, len);
        ++kept;
      }
    };
    const std::size_t perBlock = std::max<std::size_t>(1, kBlockBytes / len);
    std::string block(perBlock * len, '\0');
    std::string out;
    out.reserve(block.size());
    for (std::uint32_t first = 1; first <= diskCount_;) {
      std::size_t n = std::min<std::size_t>(perBlock, diskCount_ - first + 1);
      if (file_.ReadAt(RecordOffset(first), block.data(), n * len) != static_cast<long long>(n * len))
        return Fail(kErrRead, file_.LastOsCode(), "records from " + Num(first) + " on cannot be read", operation);
      overlay(first, n, block.data());
      keep(block.data(), n, out);
      if (!w.Write(out)) break;
      first += static_cast<std::uint32_t>(n);
    }
    if (!pending_.empty()) {
      std::string appended = pending_;
      if (bufferChanged && bufferRecNo_ > diskCount_)
        std::memcpy(appended.data() + static_cast<std::size_t>(bufferRecNo_ - diskCount_ - 1) * len, buffer_.data(),
                    len);
      keep(appended.data(), appended.size() / len, out);
      w.Write(out);
    }
    if (w.Ok() && kept == recCount_) {
      w.Abandon();  // nothing to remove: the table stays, its changes are written as usual
      return WriteAppended();
    }
  }
  w.Write(std::string_view(&kEof, 1));
  StampToday(header);
  PutLe(header, 4, kept, 4);
  w.WriteAt(0, std::string_view(header.data(), 8));
  w.LockNew(fs::OsFile::Lock::Exclusive);
  if (!w.Ok()) return Fail(kErrWrite, w.OsCode(), "the new table file cannot be written", operation);
  if (!w.Commit()) return Fail(kErrClose, w.OsCode(), "the table cannot be replaced by its packed copy", operation);

  file_ = w.TakeFile();  // the old file (now nameless) closes, the new one is locked already
  unsynced_ = false;     // the new file was flushed before it took the name
  std::memcpy(header_.data(), header.data(), 8);
  updated_[0] = static_cast<std::uint8_t>(header[1]);
  updated_[1] = static_cast<std::uint8_t>(header[2]);
  updated_[2] = static_cast<std::uint8_t>(header[3]);
  recCount_ = diskCount_ = kept;
  DropAhead();
  pending_.clear();
  windowFirst_ = windowCount_ = 0;
  windowDirty_ = false;
  lastRead_ = 0;
  bufferRecNo_ = 0;
  bufferDirty_ = false;
  headerDirty_ = false;
  buffer_ = BlankRecord(fields_, recordLength_);
  removed_ = true;
  return true;
}

void Table::CloseKeepingHold() {
  if (!file_.IsOpen()) return;
  Sync();
  KeepHold(hostPath_, std::move(file_));
  Close();  // lets go of the buffers; the file is kept
}

void Table::ReleaseKeptHolds() { KeptHolds().clear(); }

void Table::Close() {
  if (file_.IsOpen()) {
    Sync();
    file_.Close();
  }
  DropAhead();
  pending_.clear();
  windowFirst_ = windowCount_ = 0;
  windowDirty_ = false;
  bufferRecNo_ = 0;
  bufferDirty_ = false;
}

}  // namespace platform::dbf
