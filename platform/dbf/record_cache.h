// The records of an open table between the table and its file.
//
// The cache keeps four things: the current record (the one the table reads
// and changes), the records appended and not yet written, and under
// exclusive use two stores of records read ahead: the window, a block of
// records read in record order, and the read-ahead store, records a walk
// along an index order is about to visit. A change to the current record
// goes into every store that holds the record, and to the file only when no
// store holds it.
//
// What the table asks and what the cache promises:
// - Record, Current, Count, OnFile, Holds never touch the file. Change marks
//   the current record changed; a later Load of any record sees the change.
// - Write points: the cache writes to the file only in these calls, and only
//   what they say.
//   Load and Append (which leave the current record): the changed current
//   record when no store holds it, and a changed window when a read in record
//   order moves the window on.
//   ReadAhead: every change to records already on the file (the current
//   record, the window), so that the file it reads from is current; the
//   appended records stay.
//   Flush: everything, in this order: the current record, the window, the
//   appended records in the order they were appended with the end-of-file
//   mark after them. After a Flush that answered true the file holds every
//   record as the cache shows it.
// - The appended records are held until a Flush; once AppendsFull answers
//   true the table must flush before it appends more.
// - The cache never writes the header: the table writes it after a Flush that
//   took appended records to the file (OnFile grew).
// - A call that answers false leaves every change in the cache, where the
//   next Load sees it and the next write point tries it again; LastFailure
//   tells what went wrong, for the table to raise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/fs.h"

namespace platform::dbf {

// Words of (record number << 32 | slot), the numbers all different and at
// most highest, put in increasing order (the radix sort beside the table).
void SortByRecordNumber(std::vector<std::uint64_t>& words, std::uint32_t highest);

class RecordCache {
 public:
  RecordCache() = default;
  // The current record may be read where a store of this cache holds it.
  RecordCache(const RecordCache&) = delete;
  RecordCache& operator=(const RecordCache&) = delete;

  // A read or write of the file that failed.
  struct Failure {
    int genCode = 0;
    int osCode = 0;
    std::string description;
    const char* operation = "";
  };

  // Caches the records of the file: onFile records of blank.size() bytes
  // each, the first at offset start. Exclusive: no other process reads or
  // writes the file, so records may be read ahead and their changes held.
  // The current record is none, its bytes blank.
  void Attach(fs::OsFile& file, std::int64_t start, std::uint32_t onFile, bool exclusive, std::string blank);

  // Records, appended ones included.
  std::uint32_t Count() const { return count_; }
  // Records on the file; those after them are appended ones not yet written.
  std::uint32_t OnFile() const { return onFile_; }

  // The current record's number, 0 when none.
  std::uint32_t Current() const { return current_; }
  // The current record's bytes (blank when none); byte 0 is the deletion flag.
  // Good until the next call that is not const.
  const char* Record() const { return view_; }
  // The current record's bytes, to be changed: the record is marked changed.
  // Only with a current record.
  char* Change() {
    Detach();
    changed_ = true;
    return record_.data();
  }
  bool Changed() const { return changed_; }
  // The current record's deletion flag, to be changed. Under exclusive use
  // the flag of a record on the file stays pending: the file keeps its own
  // flag until WriteFlags (every Load, ReadAhead and FromFile sees the
  // pending one), so that a pack that follows finds the old file as it was.
  void ChangeFlag(char flag);
  // How many records on the file have a pending deletion flag.
  std::size_t PendingFlags() const { return flagsPendingCount_; }
  // Writes the pending deletion flags into the file in place. False on a
  // failed read or write (what was not written stays pending).
  bool WriteFlags();
  // Lets go of the pending deletion flags: every record held (the current
  // one, the window, the read-ahead store) takes the file's flag back, and
  // its other changes stay to be written as usual.
  void DiscardFlags();
  // Turns a block of n records from first on, as read from the file, into
  // the records as the cache shows them as far as pending flags go (a scan).
  void FromFile(std::uint32_t first, std::size_t n, char* block) const;

  // Makes record recno (1 to Count) the current one; a changed current record
  // of the same number stays as it is. False on a failed read or write.
  bool Load(std::uint32_t recno);
  // A new record of blank bytes after the last; it becomes the current one,
  // marked changed. False on a failed write (the record is then not added).
  bool Append();
  // A block's worth of appended records is held: flush before appending more.
  bool AppendsFull() const { return appended_.size() >= kBlockBytes; }
  // Writes everything changed and appended to the file, the pending
  // deletion flags apart. False on a failed write (what was not written is
  // still held).
  bool Flush();

  // Reads up to ReadAheadCapacity of the records (any order, repeats and
  // numbers past the file's records allowed) into the read-ahead store, in
  // as few reads as their places in the file allow; Load takes them from
  // there. What the store held before is let go. Does nothing under shared
  // use. False on a failed read or write (the store then holds nothing).
  bool ReadAhead(const std::uint32_t* recnos, std::size_t count);
  std::size_t ReadAheadCapacity() const;
  // Wanted records at most this many apart are read with the records between
  // them in one read.
  std::size_t ReadAheadGap() const;
  bool Holds(std::uint32_t recno) const { return AheadPlace(recno) != kNotAhead; }

  // For a pack, which writes the records into a new file without writing to
  // the old one: lays the changes not yet on the file (the pending deletion
  // flags, the window's, the current record's) over a block of n records
  // from first on as read from the file, and gives the appended records as
  // held.
  void ChangesInto(std::uint32_t first, std::size_t n, char* block) const;
  std::string_view Appended() const { return appended_; }

  // Forgets every record held and every change: the file has onFile records
  // (after a pack). Nothing is written.
  void Reset(std::uint32_t onFile);
  // Lets go of the stores and every change, keeping the counts (on close).
  void Drop();

  // Something was written to the file since MarkSynced.
  bool WroteSinceSync() const { return wrote_; }
  void MarkSynced() { wrote_ = false; }

  const Failure& LastFailure() const { return failure_; }

 private:
  // Records are written in blocks of about this size.
  static constexpr std::size_t kBlockBytes = 1 << 20;
  static constexpr std::size_t kNotAhead = static_cast<std::size_t>(-1);

  // Puts the changed current record where it belongs: into the stores that
  // hold it, else the file.
  bool StoreCurrent();
  bool FlushWindow();
  bool WriteAppended();
  bool InWindow(std::uint32_t recno) const {
    return windowFirst_ != 0 && recno >= windowFirst_ && recno < windowFirst_ + windowCount_;
  }
  // Where the record's bytes are in the read-ahead store.
  std::size_t AheadPlace(std::uint32_t recno) const;
  void DropAhead();
  std::int64_t Offset(std::uint32_t recno) const {
    return start_ + static_cast<std::int64_t>(recno - 1) * static_cast<std::int64_t>(length_);
  }
  bool Failed(int genCode, int osCode, std::string description, const char* operation);

  fs::OsFile* file_ = nullptr;
  std::int64_t start_ = 0;
  std::size_t length_ = 1;
  bool exclusive_ = false;
  std::string blank_;
  std::uint32_t count_ = 0;
  std::uint32_t onFile_ = 0;

  // The current record is read where it lies: an unchanged record of the
  // window in the window itself (view_ there), any other in record_ (view_
  // at record_). A change, and anything that replaces the window, first
  // takes the record into record_.
  std::string record_;
  const char* view_ = record_.data();
  void Detach() {
    if (view_ != record_.data()) {
      std::memcpy(record_.data(), view_, length_);
      view_ = record_.data();
    }
  }
  std::uint32_t current_ = 0;
  bool changed_ = false;
  std::uint32_t lastLoaded_ = 0;

  std::string appended_;

  // Under exclusive use, records read one after another are read ahead in a
  // block (the window), and changes to them are kept there until the window
  // moves on or the cache is flushed.
  std::string window_;
  std::uint32_t windowFirst_ = 0;  // 0: no window
  std::uint32_t windowCount_ = 0;
  bool windowChanged_ = false;

  // By record number: the file's deletion flag is not the record's (the
  // record's is the other one). The flip turns the file's bytes into the
  // records' and back.
  std::vector<bool> flagsPending_;
  std::size_t flagsPendingCount_ = 0;
  void FlipPending(std::uint32_t first, std::size_t n, char* block) const;
  void DropFlags();

  // The read-ahead store: the records' bytes in the order they were asked
  // for, their numbers in that order (0 where a number was asked for again or
  // is not on the file: its place stays unused), and an open hash from record
  // number (0: free) to the record's place. A walk finds its next record next
  // to the last one found (the cursor) without the hash, which is built only
  // when a record is looked for away from the cursor. The records' and
  // numbers' buffers keep their memory from one read-ahead to the next; the
  // sorted numbers and the block read are held only during a read-ahead.
  std::string ahead_;
  std::vector<std::uint32_t> aheadOrder_;
  mutable std::vector<std::uint32_t> aheadKeys_;
  mutable std::vector<std::uint32_t> aheadSlots_;
  mutable bool aheadHashed_ = false;
  mutable std::size_t aheadCursor_ = 0;
  void HashAhead() const;

  bool wrote_ = false;
  Failure failure_;
};

}  // namespace platform::dbf
