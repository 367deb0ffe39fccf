// The one interface between the platform and the host's files and folders.
//
// Every file and folder operation of the platform is one virtual call on the
// current back end (Vfs) or on a file it opened (FileHandle): open and create,
// positioned read and write, size, truncate, flush, lock, rename, delete,
// folder listing, folder creation, folder flush, stat and link reading. Each
// host has its back end in a posix/ or win32/ sub-folder; everything above it
// (OsFile, AtomicFileWriter, HostPath, File, FOpen, MakeDir...) is written
// once on top of this interface.
//
// A back end may wrap another one (to count operations, to make a chosen
// operation fail, to keep unflushed writes apart): SetVfs installs it for the
// whole process and answers the one it replaces.
//
// Failures are reported as OS codes in the platform's numbering (see
// platform/error/error.h: kOsFileNotFound, kOsAccessDenied,
// kOsSharingViolation, kOsDiskFull...), never as raw host codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::fs {

// A lock on a whole file, taken without waiting. Exclusive keeps every other
// opener out (share mode 0 on hosts that have share modes, given at the open);
// Shared keeps out only exclusive openers. A lock held elsewhere fails with
// kOsSharingViolation on every host.
enum class Lock { None, Shared, Exclusive };

enum class OpenMode {
  Read,       // an existing file, for reading
  ReadWrite,  // an existing file, for reading and writing
  CreateNew,  // a new file, for reading and writing; fails (kOsFileExists) if the name exists
};

enum class FileKind { Missing, File, Folder, Link, Other };

// What stat tells about a name.
struct FileInfo {
  FileKind kind = FileKind::Missing;
  std::int64_t size = 0;
  // Owner, group and permission bits; meaningful when hasOwnership.
  bool hasOwnership = false;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;
  // The file is marked read-only: on Windows its read-only attribute, on
  // POSIX no write permission for anyone (how a file server shows that
  // attribute). The platform replaces and writes no such file, whatever the
  // process's own rights.
  bool readOnly = false;
};

// What the back end's host can and cannot do.
struct Capabilities {
  // The separator of host paths.
  char separator = '/';
  // Names that differ only in case name different files.
  bool caseSensitiveNames = true;
  // A folder can be flushed so that a rename in it is on disk.
  bool folderSync = true;
};

// One positioned run of a read of several runs (FileHandle::ReadRuns): where
// and how much to read, and then what the read gave, as ReadAt answers it.
struct ReadRun {
  std::int64_t offset = 0;
  char* buf = nullptr;
  std::size_t n = 0;
  // The bytes read (fewer only at the end of the file) or -1, with osCode
  // then telling why.
  long long got = -1;
  int osCode = 0;
};

// An open file of the back end. Closing (destroying) it releases its lock.
// Reads and writes are positioned; none of them moves a shared file position.
class FileHandle {
 public:
  virtual ~FileHandle() = default;
  FileHandle() = default;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Reads up to n bytes at the offset; answers the bytes read (fewer only at
  // the end of the file) or -1.
  virtual long long ReadAt(std::int64_t offset, char* buf, std::size_t n, int* osCode) = 0;
  // Reads every run as ReadAt would, possibly several at the same time on
  // up to `threads` threads, which end before the call returns. The caller
  // takes the runs in order up to the first one not read whole (got not n):
  // the runs after it may or may not have been read. True when every run
  // was read whole. This one reads them one after another with ReadAt and
  // stops at the first run not read whole, so that a back end that only
  // has ReadAt reads what single reads would.
  virtual bool ReadRuns(ReadRun* runs, std::size_t count, int threads);
  // Writes all n bytes at the offset; a write that stops short is a failure.
  virtual bool WriteAt(std::int64_t offset, const char* buf, std::size_t n, int* osCode) = 0;
  // -1 on failure.
  virtual std::int64_t Size(int* osCode) = 0;
  virtual bool Truncate(std::int64_t size, int* osCode) = 0;
  // Puts what was written on disk (fsync; FlushFileBuffers on Windows).
  virtual bool Sync(int* osCode) = 0;
  // Takes (or changes to) a lock without waiting; kOsSharingViolation when held elsewhere.
  virtual bool TakeLock(Lock lock, int* osCode) = 0;
  // Gives the file the owner, group and mode of info (as far as the host
  // knows them); kOsAccessDenied when the process may not.
  virtual bool SetOwnership(const FileInfo& info, int* osCode) = 0;
};

class Vfs {
 public:
  virtual ~Vfs() = default;

  virtual Capabilities Host() const = 0;
  // Opens a file and takes the lock. A file opened with a lock is the one the
  // path names once the lock is held (a file replaced between the open and the
  // lock is opened again). ReadWrite of a file marked read-only (see
  // FileInfo::readOnly) fails with kOsAccessDenied.
  virtual std::unique_ptr<FileHandle> Open(const std::string& path, OpenMode mode, Lock lock, int* osCode) = 0;
  // Renames from over to; an existing file named to is replaced in one step
  // (on Windows a move with replacement, with write-through). An existing
  // file that another program holds (opened or locked by a handle or
  // descriptor that is not this process's) is not replaced:
  // kOsSharingViolation on every host.
  virtual bool Rename(const std::string& from, const std::string& to, int* osCode) = 0;
  // Deletes a file (not a folder).
  virtual bool Remove(const std::string& path, int* osCode) = 0;
  // Creates one folder; its parent must exist.
  virtual bool MakeFolder(const std::string& path, int* osCode) = 0;
  // The names in a folder, without "." and "..".
  virtual bool ListFolder(const std::string& path, std::vector<std::string>* names, int* osCode) = 0;
  // Flushes a folder's entries to disk; callers ask only where
  // Host().folderSync (hosts without it flush the entry with the rename).
  virtual bool SyncFolder(const std::string& path, int* osCode) = 0;
  // Stat of the name; with followLinks false a symbolic link is reported as
  // Link. A missing name is success with kind Missing.
  virtual bool Stat(const std::string& path, bool followLinks, FileInfo* info, int* osCode) = 0;
  // The text a symbolic link holds.
  virtual bool ReadLink(const std::string& path, std::string* target, int* osCode) = 0;
};

// The back end of the host the program runs on (defined by the host's back end).
Vfs& HostVfs();

// The back end in use: the host's unless SetVfs installed another.
Vfs& CurrentVfs();
// Installs a back end for the whole process (nullptr: the host's) and answers
// the one it replaces. The caller keeps ownership and keeps it alive while it
// is installed.
Vfs* SetVfs(Vfs* vfs);

}  // namespace platform::fs
