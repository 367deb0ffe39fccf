// Files and paths.
//
// The system names files in its own form: "\" separates folders (".\temp\",
// "firma1\v_p.dbf"). HostPath turns such a name into the host's: on POSIX the
// separators become "/" and every component that does not exist with exactly
// the given case is matched, without regard to case, against the entries of
// its folder (tables copied from other machines are spelled FIRMA1\V_P.DBF as
// often as firma1\v_p.dbf). A name that matches nothing stays as given, so new
// files are created with the name the system chose.
//
// The xBase-style operations (File, FErase, FOpen...) take names in the
// system's form. The lower layer (namespace fs) works on host paths: an open
// file with positioned reads and writes and a non-blocking lock, and the
// crash-safe whole-file replacement that every writer of a table, an index or
// a report goes through. All of it reaches the host through the current file
// back end (platform/fs/vfs.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/fs/vfs.h"

namespace platform {

// The host form of a name in the system's form (see above). The system's
// names are code page 852 text, host paths are UTF-8 (a package on a Linux
// file server keeps its names so): every component is converted.
std::string HostPath(std::string_view systemPath);
// A name that comes from the host (a folder entry, the program's path) as the
// program's text (code page 852).
std::string HostNameAsText(std::string_view hostPath);
// A host path in the system's form, for a message that names it: the
// program's text with "\" separators (./temp/av_p.ntx is .\temp\av_p.ntx).
std::string SystemName(std::string_view hostPath);
// The full name of a file named in the system's form, as the host spells it
// (existing folders and file in their real case, the host's separators), as
// the program's text: where to tell the user the file is.
std::string FullName(std::string_view systemPath);

// True when the file (or folder) exists.
bool File(std::string_view path);
// True when the folder (a name in the system's form that ends with "\")
// holds the file. A folder name that exists but is not a folder (a file, a
// link that leads nowhere or to a file) is a failure that names it, not a
// folder without the file: the name was meant to be a folder, and answering
// "no" would pass over it in silence.
bool FileInFolder(std::string_view folder, std::string_view file);
// True when another process holds the file so that an exclusive open of it
// fails here: a shared lock cannot be had. Asked by taking one without
// waiting and letting it go at once. False for a file that is not there.
bool HeldElsewhere(std::string_view path);
// Erases the file; true when it no longer exists afterwards (a missing file
// is not a failure).
bool FErase(std::string_view path);

// Low-level read access: FOpen answers a handle, or -1 when the file cannot
// be opened for reading.
int FOpen(std::string_view path);
// Size in bytes of the open file; -1 for a bad handle.
long FSize(int handle);
// Reads up to n bytes from the current position into buf (which is resized to
// what was read); answers the number of bytes read, -1 on failure.
long FRead(int handle, std::string& buf, long n);
bool FClose(int handle);

// The whole file into text. False with text empty when the file is missing;
// a file that is there but cannot be read is a failure that goes to the
// handler (operation "ReadWholeFile", the file named), and answers false too.
bool ReadWholeFile(std::string_view path, std::string& text);

// Creates the folder (and any missing parents); an existing folder is success.
bool MakeDir(std::string_view path);

namespace fs {

// An open file of the host. Move-only; closing releases any lock it holds.
class OsFile {
 public:
  OsFile() = default;
  ~OsFile() = default;
  OsFile(OsFile&& other) noexcept;
  OsFile& operator=(OsFile&& other) noexcept;
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;

  using Lock = fs::Lock;

  // Opens an existing file for reading (writable false) or reading and
  // writing, and takes the lock without waiting. On failure the result is not
  // open and *osCode holds the reason (a lock held elsewhere gives kOsSharingViolation).
  // The lock is taken on the file the path names once the lock is held, so a
  // file replaced meanwhile by another process is not mistaken for the table.
  static OsFile Open(const std::string& hostPath, bool writable, Lock lock, int* osCode);

  bool IsOpen() const { return handle_ != nullptr; }
  bool Writable() const { return writable_; }
  Lock Held() const { return lock_; }
  // -1 on failure.
  std::int64_t Size() const;
  // Reads up to n bytes at the offset; answers the bytes read or -1.
  long long ReadAt(std::int64_t offset, char* buf, std::size_t n) const;
  // Reads several runs, possibly on up to `threads` threads at once (see
  // FileHandle::ReadRuns: the runs count in order up to the first one not
  // read whole). True when every run was read whole; otherwise, when the
  // first run not read whole failed, LastOsCode is its code, as after the
  // single read of that run.
  bool ReadRuns(ReadRun* runs, std::size_t count, int threads) const;
  // Writes all n bytes at the offset.
  bool WriteAt(std::int64_t offset, const char* buf, std::size_t n);
  bool Truncate(std::int64_t size);
  bool Sync();
  // The OS code of the last failed operation.
  int LastOsCode() const { return lastOsCode_; }
  void Close();

  // Takes a lock without waiting; *osCode (when given) tells why not.
  bool TakeLock(Lock lock, int* osCode);
  // Gives the file the owner, group and mode that info tells.
  bool SetOwnership(const FileInfo& info);

  // A file the back end opened.
  OsFile(std::unique_ptr<FileHandle> handle, bool writable, Lock lock)
      : handle_(std::move(handle)), writable_(writable), lock_(lock) {}

 private:
  std::unique_ptr<FileHandle> handle_;
  bool writable_ = false;
  Lock lock_ = Lock::None;
  mutable int lastOsCode_ = 0;
};

// Replaces a whole file without ever leaving a half-written one: the bytes go
// to a new file beside the target, which is flushed to disk and renamed over
// the target; the folder is flushed as well. If the process dies at any
// moment, the target is either the complete old file or the complete new one.
// The new file gets the old one's owner, group and permissions where the
// process may give them. A target that is a symbolic link is replaced where
// the link leads, and the link stays. A target marked read-only is not
// replaced (kOsAccessDenied before anything is written), and one that another
// program holds is not replaced either (kOsSharingViolation at Commit).
// A writer that is destroyed without Commit removes its temporary file.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::string hostPath);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // False once anything failed (the temporary could not be made, a write
  // failed...); OsCode tells why.
  bool Ok() const { return ok_; }
  int OsCode() const { return osCode_; }
  // The file that is replaced: the given one, or where its links lead.
  const std::string& TargetPath() const { return target_; }

  // Appends bytes (buffered).
  bool Write(std::string_view bytes);
  // Overwrites bytes already written, at an offset from the start.
  bool WriteAt(std::int64_t offset, std::string_view bytes);
  // Takes a lock on the new file before it replaces the target, so that it is
  // already held when the new file appears under the target's name.
  bool LockNew(OsFile::Lock lock);
  // Puts what was written, and the temporary's name in its folder, on disk
  // without replacing the target: the temporary is then whole, for a
  // replacement that a note beside the data completes after a crash (see
  // KeepTemporary).
  bool Sync();
  // Flushes (unless nothing was written since Sync), renames over the target
  // and flushes the folder.
  bool Commit();
  // The temporary is left where it is when the writer goes uncommitted: a
  // note names it, and the next open renames it in or removes it.
  void KeepTemporary() { keep_ = true; }
  const std::string& TemporaryPath() const { return temp_; }
  // How many bytes were written (what the new file will hold).
  std::int64_t Written() const { return written_ + static_cast<std::int64_t>(buffer_.size()); }
  // Removes the temporary file (also done by the destructor before Commit).
  void Abandon();
  // After Commit: the new file, still open for reading and writing, with the
  // lock taken by LockNew.
  OsFile TakeFile();

 private:
  bool FlushBuffer();
  bool SyncData();
  bool SyncFolderOf(const std::string& name, int* osCode);
  // Records why the writer failed; answers false.
  bool Fail(int osCode);

  Vfs* vfs_;
  std::string target_;
  std::string temp_;
  OsFile file_;
  std::string buffer_;
  std::int64_t written_ = 0;
  bool ok_ = false;
  bool committed_ = false;
  bool keep_ = false;
  // Everything written is on disk (Sync), and nothing was written since.
  bool synced_ = false;
  int osCode_ = 0;
};

// Removes the temporaries that writers of this file left beside it when they
// were cut short (a crash, a failed replacement): the files named exactly as
// AtomicFileWriter names its temporaries for this target. Call it only while
// no writer of the file can be at work (the file is held for exclusive use).
// Answers how many were removed.
int RemoveLeftoverTemporaries(const std::string& hostPath);
// The same temporaries, their host paths, found and left where they are (for
// a look that writes nothing; empty when the folder cannot be read).
std::vector<std::string> LeftoverTemporaries(const std::string& hostPath);

// True when the file at the host path may be replaced: it is missing, or it
// is not marked read-only (FileInfo::readOnly; a link counts by the file it
// leads to). False with *osCode kOsAccessDenied for a protected file, or the
// reason the name cannot be looked at. AtomicFileWriter asks it before it
// writes anything; a caller that will replace a file later (an index, an
// archive) asks it before the first change that the replacement completes.
bool Replaceable(const std::string& hostPath, int* osCode);

// Replaces the file at the host path with the bytes (see AtomicFileWriter).
bool ReplaceFile(std::string_view hostPath, std::string_view bytes, int* osCode = nullptr);

// Gives a file another name in its folder (over a file of that name) and puts
// the folder on disk, so that no crash after the call brings the old name
// back. A file this process holds open keeps its handles (and its lock).
bool RenameDurably(const std::string& fromHostPath, const std::string& toHostPath, int* osCode = nullptr);

}  // namespace fs
}  // namespace platform
