// A DBF table on disk: header, field list and one record buffer.
//
// Header forms read and written: dBASE III (0x03, 0x83 with memo), FoxPro 2
// (0xF5) and Visual FoxPro (0x30, 0x31, 0x32; the 263-byte backlink after the
// field terminator belongs to the header). Records start where the header's
// length says. A table that was only read is left byte for byte as it was; a
// changed one gets its record count and last-update date written on Flush or
// Close. Memo fields keep their pointers: the memo file is created with the
// table and looked at only for its size, against which the pointers are
// checked when the table is opened.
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
  // it, but not hold it exclusively. A file held elsewhere raises genCode 71,
  // osCode 32, defaultable; a missing file osCode 2, no permission 5; a file
  // whose header does not agree with itself or with the file's size, or a
  // record that cannot be read as its fields say (a deletion flag other than
  // blank or "*", a number or date field holding something else, a memo
  // pointer past the memo file), genCode 8, the description naming the
  // record and the field. A file holding one complete record more than its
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
  // version: 0x03 (0x83 is used when a memo field is present), 0xF5, 0x30.
  // codePage: the header's code page byte (0x64 is code page 852).
  static std::unique_ptr<Table> Create(std::string_view systemPath, const std::vector<FieldDef>& fields,
                                       std::uint8_t version = 0x03, std::uint8_t codePage = 0x64,
                                       Here here = {});

  const std::string& HostPath() const { return hostPath_; }
  const std::string& SystemPath() const { return systemPath_; }
  bool Exclusive() const { return exclusive_; }
  bool ReadOnly() const { return readOnly_; }

  std::uint32_t RecCount() const { return recCount_; }
  const std::vector<FieldDef>& Fields() const { return fields_; }
  // Case-insensitive; -1 when absent.
  int FieldIndex(std::string_view name) const;
  int RecordLength() const { return recordLength_; }
  int HeaderLength() const { return headerLength_; }
  std::uint8_t Version() const { return version_; }
  // The header's bytes as read (the field descriptors and, for Visual
  // FoxPro, the backlink included).
  std::string_view HeaderBytes() const {
    return std::string_view(header_).substr(0, static_cast<std::size_t>(headerLength_));
  }
  // The header's code page byte as stored.
  std::uint8_t CodePage() const { return codePage_; }
  // The code page the byte stands for (0 reads as 852).
  int CodePageNumber() const;
  // The last-update date of the header (as read, or as it will be written).
  Date LastUpdate() const;

  // Loads record recno (1..RecCount) into the buffer, writing back a changed
  // buffer first. False for a record number out of range (no error raised:
  // navigation asks this) or a failed read (raised).
  bool Read(std::uint32_t recno);
  // The record in the buffer; 0 when none.
  std::uint32_t BufferRecNo() const { return bufferRecNo_; }
  // Byte 0 is the deleted flag ('*' or ' ').
  const char* Buffer() const { return buffer_.data(); }
  bool IsDeleted() const { return bufferRecNo_ != 0 && buffer_[0] == '*'; }

  Value Get(int field) const;
  // Writes the value into the buffer. A number too wide for its field raises
  // kErrNumericWidth, a value of the wrong kind kErrType; the field is then
  // left as it was and the answer is false.
  bool Put(int field, const Value& v);
  void SetDeleted(bool deleted);
  // Writes a changed buffer and any appended records to the file, and the
  // header when the table changed.
  bool Flush();
  // Flush, then puts what was written to the file on disk (a file flush), so
  // that what is written after it (an index replaced beside the table, the
  // next step of a run) never reaches the disk before it.
  bool Sync();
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
  std::size_t ReadAheadCapacity() const;
  bool ReadAheadHolds(std::uint32_t recno) const { return AheadPlace(recno) != kNotAhead; }

  // Visits every record in record order with its raw bytes, reading in large
  // blocks. Changes in the buffer are written first.
  void Scan(const std::function<void(std::uint32_t recno, const char* rec)>& fn);

  // Removes every record flagged for deletion. Crash-safe: the new table is
  // written beside the old one and renamed over it, so the file is always
  // either the complete old or the complete new table; the lock is held
  // throughout. Needs exclusive use. A table with no deleted record is left
  // as it is.
  bool Pack();
  // Removes every record (crash-safe as Pack). Needs exclusive use.
  bool Zap();

  // Writes the header when the table changed, puts the changes on disk and
  // closes the file.
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }

  // What changed since the open (the work area rebuilds only what depends on it).
  const std::vector<bool>& WrittenFields() const { return writtenFields_; }
  bool AnyFieldWritten() const { return anyFieldWritten_; }
  bool DeletedFlagsChanged() const { return deletedChanged_; }
  bool RecordsAppended() const { return appended_; }
  // Pack or Zap removed records: record numbers changed.
  bool RecordsRemoved() const { return removed_; }

 private:
  Table() = default;
  bool ReadHeader(std::string_view header, std::int64_t fileSize, std::string& problem);
  bool CheckRecords(std::string& problem);
  // The memo file's name in the system's form (.dbt, or .fpt for FoxPro tables).
  std::string MemoPath() const;
  std::string BuildHeader() const;
  bool WriteBack();
  bool FlushWindow();
  bool WriteAppended();
  bool WriteHeader();
  bool Replace(bool keepDeleted, const char* operation);
  bool Fail(int genCode, int osCode, std::string description, const char* operation) const;
  // Where the record's bytes are in the read-ahead store.
  static constexpr std::size_t kNotAhead = static_cast<std::size_t>(-1);
  std::size_t AheadPlace(std::uint32_t recno) const;
  void DropAhead();
  std::int64_t RecordOffset(std::uint32_t recno) const {
    return headerLength_ + static_cast<std::int64_t>(recno - 1) * recordLength_;
  }

  std::string systemPath_;
  std::string hostPath_;
  fs::OsFile file_;
  bool exclusive_ = false;
  bool readOnly_ = false;

  std::string header_;  // the header bytes as read (kept for rewriting)
  std::uint8_t version_ = 0x03;
  std::uint8_t codePage_ = 0;
  std::uint8_t updated_[3] = {0, 0, 0};
  std::uint32_t recCount_ = 0;
  int headerLength_ = 0;
  int recordLength_ = 0;
  std::vector<FieldDef> fields_;

  // Records on disk; those after it are appended ones not yet written.
  std::uint32_t diskCount_ = 0;
  std::string pending_;
  std::string buffer_;
  std::string scratch_;  // Put encodes here first
  std::uint32_t bufferRecNo_ = 0;
  bool bufferDirty_ = false;
  bool headerDirty_ = false;
  bool unsynced_ = false;  // written to the file since its last flush to disk
  // Under exclusive use, records read one after another are read ahead in a
  // block (the window), and changes to them are kept there until the window
  // moves on or the table is flushed.
  std::string window_;
  std::uint32_t windowFirst_ = 0;  // 0: no window
  std::uint32_t windowCount_ = 0;
  bool windowDirty_ = false;
  std::uint32_t lastRead_ = 0;
  // The read-ahead store: the records' bytes in the order they were asked
  // for, their numbers in that order, and an open hash from record number
  // (0: free) to the record's place. A walk finds its next record next to
  // the last one found (the cursor) without the hash.
  std::string ahead_;
  std::vector<std::uint32_t> aheadOrder_;
  std::vector<std::uint32_t> aheadKeys_;
  std::vector<std::uint32_t> aheadSlots_;
  mutable std::size_t aheadCursor_ = 0;

  std::vector<bool> writtenFields_;
  bool anyFieldWritten_ = false;
  bool deletedChanged_ = false;
  bool appended_ = false;
  bool removed_ = false;
};

}  // namespace platform::dbf
