// A DBF table on disk: opening and creating it, reading and changing its
// records, appending, packing and zapping.
//
// Header forms read and written: dBASE III (0x03, 0x83 or 0x87 with memo),
// dBASE IV (0x8B), FoxPro 2 (0xF5) and Visual FoxPro (0x30, 0x31, 0x32; the 263-byte backlink after the
// field terminator belongs to the header; see header.h). Records start where
// the header's length says; between the table and its file they go through
// the record cache (record_cache.h). A table that was only read is left byte
// for byte as it was; a changed one gets its record count and last-update
// date written on Flush or Close. Memo fields keep their pointers: the memo
// file (its kind from memo_format.h) is created with the table and looked at
// only for its size and block size, against which the pointers are checked
// when the table is opened.
//
// Every failure goes to the error handler (RaiseError); an operation that
// failed answers false, 0 or nullptr.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/callstack/callstack.h"
#include "platform/dbf/field.h"
#include "platform/dbf/header.h"
#include "platform/dbf/memo_format.h"
#include "platform/dbf/record_cache.h"
#include "platform/fs/fs.h"
#include "platform/value/value.h"

namespace platform::dbf {

class Table {
 public:
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Opens the table (name in the system's form, extension included). With
  // exclusive, no other process may have it open; otherwise others may share
  // it, but not hold it exclusively. A file held elsewhere raises kErrOpen
  // with kOsSharingViolation, defaultable; a missing file kOsFileNotFound, no
  // permission kOsAccessDenied; a file whose header does not agree with
  // itself or with the file's size, or a record whose memo pointer is not
  // a block number or points past the memo file, kErrCorrupt, the
  // description naming the record and the field. Odd values of other fields
  // (asterisks in a number, a day that does not exist, a deletion flag other
  // than blank or "*") are read as DecodeField reads them. A file holding one complete record more than its
  // header counts is read with that record (the header learns it when the
  // table is next written). nullptr when the open failed (the handler's
  // answer is not used).
  static std::unique_ptr<Table> Open(std::string_view systemPath, bool exclusive, Here here = {});
  static std::unique_ptr<Table> Open(std::string_view systemPath, bool exclusive, bool readOnly,
                                     Here here);
  struct OpenOptions {
    bool exclusive = false;
    bool readOnly = false;
    // False: a file held elsewhere is a failure the handler may not default.
    bool refusalMayDefault = true;
    // Receives the OS code of a failed open (0 when the file opened).
    int* osCode = nullptr;
    // With readOnly and not exclusive: no lock at all, so that the look at
    // the table keeps no other process out, not even one that wants it for
    // exclusive use. Nothing of the file is changed.
    bool holdNothing = false;
    // How many threads a scan in blocks may read on at once; 1 reads one
    // block after another. (A read-ahead reads its runs one after another
    // whatever this says: it takes its records out of each run right after
    // reading it, while the run is still in this thread's cache.)
    int readThreads = 1;
  };
  static std::unique_ptr<Table> Open(std::string_view systemPath, const OpenOptions& options, Here here = {});

  // Closes the table but keeps its file open and locked by this process, so
  // that no other process can open it in between: the next Open of the same
  // file in this process takes the kept file over (its Close then lets it
  // go). A work area closes a packed table this way, because the table's
  // index files may not agree with it until they are rebuilt.
  void CloseKeepingHold();
  // Lets go of every file kept by CloseKeepingHold.
  static void ReleaseKeptHolds();

  // Creates (or overwrites) a table with these fields and opens it for
  // exclusive use. Offsets and names are taken care of (names upper-cased).
  // version: 0x03 (0x83 is used when a memo field is present), 0x87, 0x8B,
  // 0xF5, 0x30; memo fields get the empty memo file of the version's kind.
  // codePage: the header's code page byte (0x64 is code page 852).
  static std::unique_ptr<Table> Create(std::string_view systemPath, const std::vector<FieldDef>& fields,
                                       std::uint8_t version = 0x03, std::uint8_t codePage = 0x64,
                                       Here here = {});

  const std::string& HostPath() const { return hostPath_; }
  const std::string& SystemPath() const { return systemPath_; }
  bool Exclusive() const { return exclusive_; }
  bool ReadOnly() const { return readOnly_; }
  int ReadThreads() const { return readThreads_; }

  std::uint32_t RecCount() const { return cache_.Count(); }
  const std::vector<FieldDef>& Fields() const { return header_.fields; }
  // Case-insensitive; -1 when absent.
  int FieldIndex(std::string_view name) const;
  int RecordLength() const { return header_.recordLength; }
  int HeaderLength() const { return header_.length; }
  std::uint8_t Version() const { return header_.version; }
  // The kind of the memo file that goes with the table (None without memo
  // fields), and that file's name in the system's form.
  MemoKind Memo() const { return memoKind_; }
  std::string MemoPath() const { return MemoPathOf(systemPath_, memoKind_); }
  // The header's bytes as read (the field descriptors and, for Visual
  // FoxPro, the backlink included).
  std::string_view HeaderBytes() const {
    return std::string_view(header_.bytes).substr(0, static_cast<std::size_t>(header_.length));
  }
  // The header's code page byte as stored.
  std::uint8_t CodePage() const { return header_.codePage; }
  // The code page the byte stands for (0 reads as 852).
  int CodePageNumber() const { return header_.CodePageNumber(); }
  // The last-update date of the header (as read, or as last written).
  Date LastUpdate() const { return header_.LastUpdate(); }

  // Loads record recno (1..RecCount) into the buffer, writing back a changed
  // buffer first. False for a record number out of range (no error raised:
  // navigation asks this) or a failed read (raised).
  bool Read(std::uint32_t recno) {
    if (!file_.IsOpen() || recno == 0 || recno > cache_.Count()) return false;
    return cache_.Load(recno) || CacheFailed();
  }
  // The record in the buffer; 0 when none.
  std::uint32_t BufferRecNo() const { return cache_.Current(); }
  // Byte 0 is the deleted flag: '*' is deleted, any other byte present.
  const char* Buffer() const { return cache_.Record(); }
  bool IsDeleted() const { return cache_.Current() != 0 && cache_.Record()[0] == '*'; }

  Value Get(int field) const;
  // Writes the value into the buffer. A number too wide for its field raises
  // kErrNumericWidth, a value of the wrong kind kErrType; the field is then
  // left as it was and the answer is false.
  bool Put(int field, const Value& v);
  // The same; *changed tells whether the record's bytes changed. A value
  // that encodes to the bytes the field already holds leaves the record
  // unchanged: it is not written back for it.
  bool Put(int field, const Value& v, bool* changed);
  // Under exclusive use the deletion flag of a record in the file is not
  // written in place at once: it stays pending (every read of the table sees
  // it) until Commit, Sync, Close or a pack, which takes it straight into the
  // packed file. So a pack that follows deletions leaves the old file without
  // them until the packed file takes its name. A close after a failure has
  // ended the run (FailureEndedRun) lets the pending flags go instead: the
  // pack meant to take them, and to keep what it removes, did not happen.
  void SetDeleted(bool deleted);
  // Writes a changed buffer and any appended records to the file, and the
  // header when the table changed; pending deletion flags stay pending.
  bool Flush();
  // Flush, and the pending deletion flags written in place.
  bool Commit();
  // Commit, then puts what was written to the file on disk (a file flush), so
  // that what is written after it (an index replaced beside the table, the
  // next step of a run) never reaches the disk before it.
  bool Sync();
  // How many records in the file have a deletion flag not yet written.
  std::size_t PendingDeletionFlags() const { return cache_.PendingFlags(); }
  // A new blank record at the end; the buffer is on it. Answers its number,
  // 0 on failure.
  std::uint32_t Append();

  // Records about to be visited out of record order (along an index order)
  // can be read in one go under exclusive use: ReadAhead reads up to
  // ReadAheadCapacity of these records (any order, repeats allowed), in as
  // few reads as their places in the file allow, into the read-ahead store,
  // and Read takes them from there. What the store held before is let go.
  // A change to a record in the store is kept there as well as written as
  // usual. Does nothing for a shared table.
  void ReadAhead(const std::uint32_t* recnos, std::size_t count);
  std::size_t ReadAheadCapacity() const { return cache_.ReadAheadCapacity(); }
  // Wanted records at most this many apart are read in one read, with the
  // records between them.
  std::size_t ReadAheadGap() const { return cache_.ReadAheadGap(); }
  bool ReadAheadHolds(std::uint32_t recno) const { return cache_.Holds(recno); }

  // Visits every record in record order with its raw bytes, reading in large
  // blocks. Changes in the buffer are written first (deletion flags stay
  // pending, and the records are given with them).
  void Scan(const std::function<void(std::uint32_t recno, const char* rec)>& fn);
  // The same, a block of records at a time: fn(first, n, bytes) is given
  // records first .. first + n - 1, one after another in `bytes`. With
  // keepLast the bytes stay as they are until the call after the next one,
  // so that work on one block can go on while the next is read; without it
  // they are good until the call returns. The last call has n 0 (and no
  // bytes): at the end, and before a read that failed is reported (the
  // records read before it handed on first). With several read threads as
  // many blocks as threads are read at once and handed on in one call, so
  // that work on them goes on while the next ones are read.
  void ScanBlocks(const std::function<void(std::uint32_t first, std::size_t n, const char* bytes)>& fn,
                  bool keepLast = false);

  // Removes every record flagged for deletion. Crash-safe: the new table is
  // written beside the old one and renamed over it, so the file is always
  // either the complete old or the complete new table; the lock is held
  // throughout. Needs exclusive use. A table with no deleted record is left
  // as it is.
  bool Pack();
  // Removes every record (crash-safe as Pack). Needs exclusive use.
  bool Zap();
  // Adds whole records (each RecordLength() bytes, its flag byte first) after
  // the last one, writing the table anew with them beside the old file and
  // renaming it over, crash-safe as Pack: the file is either the whole old
  // table or the whole new one, and every record already there keeps its
  // number and its bytes (pending changes included). Needs exclusive use.
  bool AppendByReplacement(std::string_view records);

  // Writes the header when the table changed, puts the changes on disk and
  // closes the file. After a failure has ended the run, the pending deletion
  // flags are not written (see SetDeleted).
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }

  // Pack or Zap removed records since the open: record numbers changed.
  bool RecordsRemoved() const { return removed_; }

 private:
  Table() = default;
  // Takes the header read or built, and gives the cache the file's records.
  void Use(Header header);
  bool CheckRecords(std::string& problem);
  // On a close: the pending deletion flags go when a failure ended the run.
  void DropDeletionsAfterFailure();
  // Writes the changed and appended records, then the header when appended
  // records reached the file.
  bool WriteAppended();
  bool WriteHeader();
  // Writes the table anew without the records flagged for deletion, or with
  // no record at all (removeAll).
  bool Replace(bool removeAll, const char* operation);
  bool Fail(int genCode, int osCode, std::string description, const char* operation) const;
  // Raises the cache's last failure; false.
  bool CacheFailed() const;
  std::int64_t RecordOffset(std::uint32_t recno) const {
    return header_.length + static_cast<std::int64_t>(recno - 1) * header_.recordLength;
  }

  std::string systemPath_;
  std::string hostPath_;
  fs::OsFile file_;
  bool exclusive_ = false;
  bool readOnly_ = false;
  int readThreads_ = 1;

  Header header_;  // as read, with the count and date as last written
  MemoKind memoKind_ = MemoKind::None;
  RecordCache cache_;
  std::string scratch_;  // Put encodes here first
  bool headerDirty_ = false;
  bool unsynced_ = false;  // the header written to the file since its last flush to disk
  bool removed_ = false;
};

}  // namespace platform::dbf
