#include "platform/dbf/table.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes/byte_order.h"
#include "platform/bytes/same_bytes.h"
#include "platform/dbf/archive.h"
#include "platform/dbf/record_check.h"
#include "platform/error/error.h"
#include "platform/error/messages.h"
#include "platform/fs/fs.h"
#include "platform/fs/system_path.h"
#include "platform/memory/default_init.h"
#include "platform/process/process.h"
#include "platform/sort/radix_sort.h"

namespace platform::dbf {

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

namespace {

// Records are read and written in blocks of about this size.
constexpr std::size_t kBlockBytes = 1 << 20;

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
  auto e = MakeTableError(genCode, std::move(description), operation, systemPath_, osCode);
  Value answer = RaiseError(e);
  (void)answer;
  return false;
}

bool Table::CacheFailed() const {
  const RecordCache::Failure& f = cache_.LastFailure();
  return Fail(f.genCode, f.osCode, f.description, f.operation);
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
  t->readThreads_ = std::max(1, options.readThreads);
  int os = 0;
  t->file_ = TakeKeptHold(t->hostPath_);
  if (!t->file_.IsOpen())
    t->file_ = fs::OsFile::Open(t->hostPath_, !options.readOnly,
                                options.exclusive                          ? fs::OsFile::Lock::Exclusive
                                : options.holdNothing && options.readOnly ? fs::OsFile::Lock::None
                                                                           : fs::OsFile::Lock::Shared,
                                &os);
  if (options.osCode) *options.osCode = os;
  if (!t->file_.IsOpen()) {
    auto e = MakeTableError(kErrOpen, Describe(os == kOsSharingViolation ? Msg::TableInUse : Msg::TableCannotOpen),
                            "DbUseArea", t->systemPath_, os);
    e->subCode = kTableOpenSubCode;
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
    problem = Describe(Msg::HeaderShort);
  } else if (t->file_.ReadAt(0, head.data(), 32) != 32) {
    t->Fail(kErrRead, t->file_.LastOsCode(), Describe(Msg::TableHeaderUnreadable), "DbUseArea");
    return nullptr;
  } else {
    std::size_t length = StoredHeaderLength(head);
    if (length >= 32 && static_cast<std::int64_t>(length) <= size) {
      head.resize(length);
      if (t->file_.ReadAt(0, head.data(), length) != static_cast<long long>(length)) {
        t->Fail(kErrRead, t->file_.LastOsCode(), Describe(Msg::TableHeaderUnreadable), "DbUseArea");
        return nullptr;
      }
    }
    Header header;
    if (ReadHeader(std::move(head), size, header, problem)) {
      t->Use(std::move(header));
      t->CheckRecords(problem);
    }
  }
  if (!problem.empty()) {
    t->file_.Close();
    t->Fail(kErrCorrupt, 0, Describe(Msg::TableDamaged, {problem}), "DbUseArea");
    return nullptr;
  }
  // A pack with an archive, or a restore from it, that was cut short is
  // completed or undone first.
  if (t->exclusive_ && !t->readOnly_ && (!SettlePackNote(*t) || !SettleRestoreNote(*t))) {
    t->file_.Close();
    return nullptr;
  }
  return t;
}

void Table::Use(Header header) {
  header_ = std::move(header);
  memoKind_ = ResolveMemoKind(header_.version, header_.fields, systemPath_);
  cache_.Attach(file_, header_.length, header_.records, exclusive_, BlankRecord(header_.fields, header_.recordLength));
}

// Every record is checked before the table is used, so that nothing is
// written to a table whose memo pointers lead outside its memo file; problem
// names the first record found wrong.
bool Table::CheckRecords(std::string& problem) {
  MemoLimit memo;
  memo.version = header_.version;
  if (memoKind_ != MemoKind::None) {
    const std::string memoPath = MemoPath();
    memo.name = std::string(path::BaseName(memoPath));
    int os = 0;
    fs::OsFile file = fs::OsFile::Open(platform::HostPath(memoPath), false, fs::OsFile::Lock::None, &os);
    if (file.IsOpen()) {
      memo.exists = true;
      memo.size = static_cast<std::uint64_t>(std::max<std::int64_t>(0, file.Size()));
      std::string head(kMemoHeaderBytes, '\0');
      const long long n = file.ReadAt(0, head.data(), head.size());
      head.resize(static_cast<std::size_t>(std::max(0LL, n)));
      memo.blockSize = std::max(1u, MemoBlockSize(memoKind_, head));
    }
  }
  const RecordCheck check(header_.fields, std::move(memo));
  if (!check.Needed()) return true;

  const std::uint32_t records = header_.records;
  const std::size_t len = static_cast<std::size_t>(header_.recordLength);
  const std::size_t perBlock = std::max<std::size_t>(1, kBlockBytes / len);
  std::string block;
  for (std::uint32_t first = 1; first <= records;) {
    const std::size_t n = std::min<std::size_t>(perBlock, records - first + 1);
    block.resize(n * len + RecordCheck::kPadding, ' ');
    if (file_.ReadAt(RecordOffset(first), block.data(), n * len) != static_cast<long long>(n * len)) {
      problem = Describe(Msg::RecordsUnreadableFrom, {Num(first)});
      return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (check.Check(block.data() + i * len, problem)) continue;
      problem = Describe(Msg::InRecord, {Num(first + static_cast<std::uint32_t>(i)), problem});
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

  // Field definitions: names upper-cased, fixed lengths of the fixed types.
  std::string problem;
  int recordLength = 0;
  const std::vector<FieldDef> fields = LayOutFields(fieldsIn, version, recordLength, problem);
  if (!problem.empty()) {
    t->Fail(kErrArgument, 0, Describe(Msg::TableBadDefinition, {problem}), "DbCreate");
    return nullptr;
  }
  version = NewTableVersion(version, fields);
  const MemoKind memo = ResolveMemoKind(version, fields, systemPath);
  const std::string h = BuildHeader(fields, recordLength, version, codePage);

  // An existing table held by another process is not replaced under it.
  int os = 0;
  {
    fs::OsFile existing = fs::OsFile::Open(t->hostPath_, false, fs::OsFile::Lock::Exclusive, &os);
    if (!existing.IsOpen() && os == kOsSharingViolation) {
      t->Fail(kErrCreate, os, Describe(Msg::TableInUse), "DbCreate");
      return nullptr;
    }
  }
  // Memo fields get an empty memo file of the version's kind.
  if (memo != MemoKind::None) {
    const std::string memoPath = MemoPathOf(systemPath, memo);
    if (!fs::ReplaceFile(platform::HostPath(memoPath), NewMemoHeader(memo), &os)) {
      t->Fail(kErrCreate, os, Describe(Msg::MemoCannotCreate, {memoPath}), "DbCreate");
      return nullptr;
    }
  }
  fs::AtomicFileWriter w(t->hostPath_);
  if (!w.Write(h) || !w.Write(std::string_view(&kEndOfFile, 1)) || !w.LockNew(fs::OsFile::Lock::Exclusive) ||
      !w.Commit()) {
    t->Fail(kErrCreate, w.OsCode(), Describe(Msg::TableCannotCreate), "DbCreate");
    return nullptr;
  }
  t->file_ = w.TakeFile();
  t->exclusive_ = true;
  Header header;
  ReadHeader(h, static_cast<std::int64_t>(h.size()) + 1, header, problem);
  t->Use(std::move(header));
  return t;
}

int Table::FieldIndex(std::string_view name) const {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  const std::vector<FieldDef>& fields = header_.fields;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (SameUpper(fields[i].name, name)) return static_cast<int>(i);
  return -1;
}

// The header learns the new count once the appended records are on the file.
bool Table::WriteAppended() {
  const std::uint32_t onFile = cache_.OnFile();
  if (!cache_.Flush()) return CacheFailed();
  return cache_.OnFile() == onFile || WriteHeader();
}

bool Table::WriteHeader() {
  StampHeader(header_.bytes, cache_.Count());
  unsynced_ = true;
  if (!file_.WriteAt(0, header_.bytes.data(), 8))
    return Fail(kErrWrite, file_.LastOsCode(), Describe(Msg::TableHeaderUnwritable), "DbCommit");
  headerDirty_ = false;
  return true;
}

Value Table::Get(int field) const {
  if (field < 0 || field >= static_cast<int>(header_.fields.size())) return {};
  return DecodeField(header_.fields[static_cast<std::size_t>(field)], cache_.Record());
}

bool Table::Put(int field, const Value& v) {
  bool changed = false;
  return Put(field, v, &changed);
}

bool Table::Put(int field, const Value& v, bool* changed) {
  *changed = false;
  if (field < 0 || field >= static_cast<int>(header_.fields.size()))
    return Fail(kErrNoField, 0, Describe(Msg::NoFieldNumber, {Num(field)}), "FieldPut");
  const FieldDef& f = header_.fields[static_cast<std::size_t>(field)];
  if (readOnly_) return Fail(kErrWrite, kOsAccessDenied, Describe(Msg::TableReadOnly), "FieldPut");
  if (cache_.Current() == 0) return Fail(kErrArgument, 0, Describe(Msg::NoRecordForField, {f.name}), "FieldPut");
  const auto len = static_cast<std::size_t>(f.len);
  if (f.type == 'C' && v.IsText()) {
    // A text the field already holds, padded with blanks or cut to its
    // length, is found by a compare alone.
    const std::string& text = v.text();
    const std::size_t n = std::min(text.size(), len);
    const char* held = cache_.Record() + f.offset;
    bool same = bytes::SameBytes(held, text.data(), n);
    for (std::size_t i = n; same && i < len; ++i) same = held[i] == ' ';
    if (same) {
      headerDirty_ = true;
      return true;
    }
  }
  // The value is encoded beside the record, so that a refused one leaves it
  // as it was; encoding writes the field's bytes only, and only they are
  // compared and taken.
  std::string& scratch = scratch_;
  if (scratch.size() != static_cast<std::size_t>(header_.recordLength))
    scratch.assign(static_cast<std::size_t>(header_.recordLength), ' ');
  switch (EncodeField(f, v, scratch.data())) {
    case EncodeResult::Ok:
      break;
    case EncodeResult::TooWide: {
      auto e = MakeTableError(kErrNumericWidth,
                              Describe(Msg::NumberTooWide, {Var2Char(v), f.name, std::string(1, f.type), Num(f.len),
                                                            Num(f.dec)}),
                              "FieldPut", systemPath_);
      e->Args = List{v};
      RaiseError(e);
      return false;
    }
    case EncodeResult::WrongType: {
      auto e = MakeTableError(kErrType,
                              f.type == 'M' ? Describe(Msg::MemoFieldUnwritable, {f.name})
                                            : Describe(Msg::ValueWrongType, {std::string(1, v.ValType()), f.name,
                                                                             std::string(1, f.type)}),
                                   "FieldPut", systemPath_);
      e->Args = List{v};
      RaiseError(e);
      return false;
    }
  }
  headerDirty_ = true;
  if (std::memcmp(cache_.Record() + f.offset, scratch.data() + f.offset, len) == 0) return true;
  std::memcpy(cache_.Change() + f.offset, scratch.data() + f.offset, len);
  *changed = true;
  return true;
}

void Table::SetDeleted(bool deleted) {
  if (cache_.Current() == 0) return;
  // A flag byte other than blank or "*" reads as present and stays as it is
  // until the record is deleted.
  if (IsDeleted() == deleted) return;
  char flag = deleted ? '*' : ' ';
  if (readOnly_) {
    Fail(kErrWrite, kOsAccessDenied, Describe(Msg::TableReadOnly), deleted ? "DbDelete" : "DbRecall");
    return;
  }
  cache_.ChangeFlag(flag);
  headerDirty_ = true;
}

bool Table::Flush() {
  if (!file_.IsOpen()) return false;
  if (!WriteAppended()) return false;
  if (headerDirty_) return WriteHeader();
  return true;
}

bool Table::Commit() {
  if (!Flush()) return false;
  return cache_.WriteFlags() || CacheFailed();
}

bool Table::Sync() {
  if (!Commit()) return false;
  if (!unsynced_ && !cache_.WroteSinceSync()) return true;
  if (!file_.Sync()) return Fail(kErrWrite, file_.LastOsCode(), Describe(Msg::TableNotOnDisk), "DbCommit");
  unsynced_ = false;
  cache_.MarkSynced();
  return true;
}

std::uint32_t Table::Append() {
  if (!file_.IsOpen()) return 0;
  if (readOnly_) {
    Fail(kErrWrite, kOsAccessDenied, Describe(Msg::TableReadOnly), "DbAppend");
    return 0;
  }
  if (cache_.AppendsFull() && !WriteAppended()) return 0;
  if (cache_.Count() == 0xFFFFFFFFu) {
    Fail(kErrWrite, 0, Describe(Msg::TableFull), "DbAppend");
    return 0;
  }
  if (!cache_.Append()) {
    CacheFailed();
    return 0;
  }
  headerDirty_ = true;
  return cache_.Count();
}

void Table::ReadAhead(const std::uint32_t* recnos, std::size_t count) {
  if (file_.IsOpen() && !cache_.ReadAhead(recnos, count)) CacheFailed();
}

void Table::Scan(const std::function<void(std::uint32_t recno, const char* rec)>& fn) {
  const std::size_t len = static_cast<std::size_t>(header_.recordLength);
  ScanBlocks([&](std::uint32_t first, std::size_t n, const char* bytes) {
    for (std::size_t i = 0; i < n; ++i) fn(first + static_cast<std::uint32_t>(i), bytes + i * len);
  });
}

void Table::ScanBlocks(const std::function<void(std::uint32_t first, std::size_t n, const char* bytes)>& fn,
                       bool keepLast) {
  if (!file_.IsOpen() || !WriteAppended()) return;
  const std::size_t len = static_cast<std::size_t>(header_.recordLength);
  const std::size_t perBlock = std::max<std::size_t>(1, kBlockBytes / len);
  const std::uint32_t records = cache_.OnFile();
  // As many blocks as there are read threads are read in one call, one
  // after another into one buffer, and handed on together. With keepLast
  // two such buffers are taken in turn: the one handed on last stays as it
  // is while the next is read. The buffers are not filled first: only the
  // bytes a read has written, all it was asked for, are handed on. A table
  // smaller than a block takes a buffer of its own size.
  const std::size_t blockCount = (static_cast<std::size_t>(records) + perBlock - 1) / perBlock;
  const std::size_t batch = std::max<std::size_t>(1, std::min<std::size_t>(readThreads_, blockCount));
  const std::size_t batchRecords = std::min<std::size_t>(batch * perBlock, std::max<std::uint32_t>(records, 1));
  DefaultInitVector<char> buffers[2];
  buffers[0].resize(batchRecords * len);
  const bool twoBuffers = keepLast && records > batchRecords;
  if (twoBuffers) buffers[1].resize(batchRecords * len);
  std::vector<fs::ReadRun> runs(batch);
  int turn = 0;
  for (std::uint32_t first = 1; first <= records; turn ^= twoBuffers ? 1 : 0) {
    char* buffer = buffers[turn].data();
    std::size_t count = 0;
    std::size_t bytes = 0;
    for (std::uint32_t at = first; count < batch && at <= records; ++count) {
      const std::size_t n = std::min<std::size_t>(perBlock, records - at + 1);
      fs::ReadRun& run = runs[count];
      run.offset = RecordOffset(at);
      run.buf = buffer + bytes;
      run.n = n * len;
      bytes += run.n;
      at += static_cast<std::uint32_t>(n);
    }
    const bool allWhole = file_.ReadRuns(runs.data(), count, readThreads_);
    // The blocks before the first one not read whole are handed on.
    std::size_t whole = 0;
    for (std::size_t i = 0; i < count && runs[i].got == static_cast<long long>(runs[i].n); ++i) whole += runs[i].n;
    const std::size_t n = whole / len;
    if (n > 0) {
      cache_.FromFile(first, n, buffer);
      fn(first, n, buffer);
      first += static_cast<std::uint32_t>(n);
    }
    if (!allWhole) {
      fn(first, 0, nullptr);
      Fail(kErrRead, file_.LastOsCode(), Describe(Msg::RecordsUnreadableFrom, {Num(first)}), "DbEval");
      return;
    }
  }
  fn(records + 1, 0, nullptr);
}

bool Table::Pack() { return Replace(false, "DbPack"); }
bool Table::Zap() { return Replace(true, "DbZap"); }

// Writes the table anew beside the old one (header as it is, the kept records
// byte for byte, the end-of-file byte), locks it and renames it over the old
// file: at every moment the name holds either the whole old or the whole new
// table.
bool Table::Replace(bool removeAll, const char* operation) {
  if (!file_.IsOpen()) return false;
  if (readOnly_ || !exclusive_)
    return Fail(kErrWrite, 0, Describe(Msg::TableNeedsExclusive, {operation}), operation);
  if (removeAll && !WriteAppended()) return false;

  fs::AtomicFileWriter w(hostPath_);
  if (!w.Ok()) return Fail(kErrCreate, w.OsCode(), Describe(Msg::NewTableCannotCreate), operation);
  std::string header = header_.bytes.substr(0, static_cast<std::size_t>(header_.length));
  w.Write(header);

  std::uint32_t kept = 0;
  if (!removeAll) {
    // Changes not yet written (the current record, the window of records
    // read in order, appended records) go straight into the new file; the
    // old file is not touched, so until the new one takes its name it is the
    // table as it was before them (records flagged for deletion included).
    const std::size_t len = static_cast<std::size_t>(header_.recordLength);
    const std::uint32_t onFile = cache_.OnFile();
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
    for (std::uint32_t first = 1; first <= onFile;) {
      std::size_t n = std::min<std::size_t>(perBlock, onFile - first + 1);
      if (file_.ReadAt(RecordOffset(first), block.data(), n * len) != static_cast<long long>(n * len))
        return Fail(kErrRead, file_.LastOsCode(), Describe(Msg::RecordsUnreadableFrom, {Num(first)}), operation);
      cache_.ChangesInto(first, n, block.data());
      keep(block.data(), n, out);
      if (!w.Write(out)) break;
      first += static_cast<std::uint32_t>(n);
    }
    if (!cache_.Appended().empty()) {
      std::string appended(cache_.Appended());
      cache_.ChangesInto(onFile + 1, appended.size() / len, appended.data());
      keep(appended.data(), appended.size() / len, out);
      w.Write(out);
    }
    if (w.Ok() && kept == cache_.Count()) {
      w.Abandon();  // nothing to remove: the table stays, its changes are written as usual
      return WriteAppended();
    }
  }
  w.Write(std::string_view(&kEndOfFile, 1));
  StampHeader(header, kept);
  w.WriteAt(0, std::string_view(header.data(), 8));
  w.LockNew(fs::OsFile::Lock::Exclusive);
  if (!w.Ok()) return Fail(kErrWrite, w.OsCode(), Describe(Msg::NewTableUnwritable), operation);
  if (!w.Commit()) return Fail(kErrClose, w.OsCode(), Describe(Msg::TableNotReplaced), operation);

  file_ = w.TakeFile();  // the old file (now nameless) closes, the new one is locked already
  unsynced_ = false;     // the new file was flushed before it took the name
  std::memcpy(header_.bytes.data(), header.data(), 8);
  cache_.Reset(kept);
  headerDirty_ = false;
  removed_ = true;
  return true;
}

bool Table::AppendByReplacement(std::string_view records) {
  const char* operation = "DbRestore";
  if (!file_.IsOpen()) return false;
  if (readOnly_ || !exclusive_)
    return Fail(kErrWrite, 0, Describe(Msg::TableNeedsExclusive, {operation}), operation);
  const std::size_t len = static_cast<std::size_t>(header_.recordLength);
  if (records.empty()) return true;
  if (records.size() % len != 0) return Fail(kErrWrite, 0, Describe(Msg::RecordsNotWhole), operation);

  fs::AtomicFileWriter w(hostPath_);
  if (!w.Ok()) return Fail(kErrCreate, w.OsCode(), Describe(Msg::NewTableCannotCreate), operation);
  std::string header = header_.bytes.substr(0, static_cast<std::size_t>(header_.length));
  w.Write(header);
  // Every record as the table holds it now, the changes not yet written
  // included: the old file is not touched until the new one takes its name.
  const std::uint32_t onFile = cache_.OnFile();
  const std::size_t perBlock = std::max<std::size_t>(1, kBlockBytes / len);
  std::string block(perBlock * len, '\0');
  for (std::uint32_t first = 1; first <= onFile;) {
    std::size_t n = std::min<std::size_t>(perBlock, onFile - first + 1);
    if (file_.ReadAt(RecordOffset(first), block.data(), n * len) != static_cast<long long>(n * len))
      return Fail(kErrRead, file_.LastOsCode(), Describe(Msg::RecordsUnreadableFrom, {Num(first)}), operation);
    cache_.ChangesInto(first, n, block.data());
    if (!w.Write(std::string_view(block.data(), n * len))) break;
    first += static_cast<std::uint32_t>(n);
  }
  if (!cache_.Appended().empty()) {
    std::string appended(cache_.Appended());
    cache_.ChangesInto(onFile + 1, appended.size() / len, appended.data());
    w.Write(appended);
  }
  w.Write(records);
  const std::uint32_t total = cache_.Count() + static_cast<std::uint32_t>(records.size() / len);
  w.Write(std::string_view(&kEndOfFile, 1));
  StampHeader(header, total);
  w.WriteAt(0, std::string_view(header.data(), 8));
  w.LockNew(fs::OsFile::Lock::Exclusive);
  if (!w.Ok()) return Fail(kErrWrite, w.OsCode(), Describe(Msg::NewTableUnwritable), operation);
  if (!w.Commit()) return Fail(kErrClose, w.OsCode(), Describe(Msg::TableNotReplacedByCopy), operation);

  file_ = w.TakeFile();
  unsynced_ = false;
  std::memcpy(header_.bytes.data(), header.data(), 8);
  cache_.Reset(total);
  headerDirty_ = false;
  return true;
}

// Deletions held pending are there for the pack that follows them and keeps
// what it removes. Once a failure has ended the run, no pack comes: the flags
// still pending go, so that the file keeps those records visible as they
// were, and every other change is written as on any close.
void Table::DropDeletionsAfterFailure() {
  if (FailureEndedRun()) cache_.DiscardFlags();
}

void Table::CloseKeepingHold() {
  if (!file_.IsOpen()) return;
  DropDeletionsAfterFailure();
  Sync();
  KeepHold(hostPath_, std::move(file_));
  Close();  // lets go of the buffers; the file is kept
}

void Table::ReleaseKeptHolds() { KeptHolds().clear(); }

void Table::Close() {
  if (file_.IsOpen()) {
    DropDeletionsAfterFailure();
    Sync();
    file_.Close();
  }
  cache_.Drop();
}

}  // namespace platform::dbf
