// Open files: positioned reads and writes and locks, each one call on the
// file the back end opened.
#include "platform/error/error.h"
#include "platform/fs/fs.h"

namespace platform::fs {

// Forwards each operation on an open file to the handle that CurrentVfs() gave out in Open. Where
// there is no handle, a call that needs one puts kOsInvalidHandle into lastOsCode_ and returns
// false, or -1 from Size and ReadAt. lock_ notes the lock taken through the handle; it travels
// with the handle on a move, and the source goes back to Lock::None.
OsFile::OsFile(OsFile&& other) noexcept
    : handle_(std::move(other.handle_)), writable_(other.writable_), lock_(other.lock_), lastOsCode_(other.lastOsCode_) {
  other.lock_ = Lock::None;
}

OsFile& OsFile::operator=(OsFile&& other) noexcept {
  if (this != &other) {
    // This lets go of the file held until now, and of its lock.
    handle_ = std::move(other.handle_);
    writable_ = other.writable_;
    lock_ = other.lock_;
    lastOsCode_ = other.lastOsCode_;
    other.lock_ = Lock::None;
  }
  return *this;
}

void OsFile::Close() {
  handle_.reset();  // closing releases the lock
  lock_ = Lock::None;
}

OsFile OsFile::Open(const std::string& hostPath, bool writable, Lock lock, int* osCode) {
  int code = 0;
  auto handle = CurrentVfs().Open(hostPath, writable ? OpenMode::ReadWrite : OpenMode::Read, lock, &code);
  if (osCode) *osCode = handle ? 0 : code;
  if (!handle) return {};
  return OsFile(std::move(handle), writable, lock);
}

bool OsFile::TakeLock(Lock lock, int* osCode) {
  // Asking for no lock succeeds even without a handle, and leaves a lock already held in place.
  if (lock == Lock::None) return true;
  if (!handle_) {
    lastOsCode_ = kOsInvalidHandle;
  } else if (handle_->TakeLock(lock, &lastOsCode_)) {
    lock_ = lock;
    return true;
  }
  if (osCode) *osCode = lastOsCode_;
  return false;
}

bool OsFile::SetOwnership(const FileInfo& info) {
  if (!handle_) {
    lastOsCode_ = kOsInvalidHandle;
    return false;
  }
  return handle_->SetOwnership(info, &lastOsCode_);
}

std::int64_t OsFile::Size() const {
  if (!handle_) {
    lastOsCode_ = kOsInvalidHandle;
    return -1;
  }
  return handle_->Size(&lastOsCode_);
}

long long OsFile::ReadAt(std::int64_t offset, char* buf, std::size_t n) const {
  if (!handle_) {
    lastOsCode_ = kOsInvalidHandle;
    return -1;
  }
  return handle_->ReadAt(offset, buf, n, &lastOsCode_);
}

bool OsFile::ReadRuns(ReadRun* runs, std::size_t count, int threads) const {
  if (!handle_) {
    lastOsCode_ = kOsInvalidHandle;
    // Each run gets the failure too, so a caller that checks them singly finds no stale result.
    for (std::size_t i = 0; i < count; ++i) {
      runs[i].got = -1;
      runs[i].osCode = kOsInvalidHandle;
    }
    return count == 0;
  }
  if (handle_->ReadRuns(runs, count, threads)) return true;
  // Only the first run that fell short counts. With got at -1 its code becomes lastOsCode_; a
  // short read, such as 300 of 500 bytes, is no system error and leaves lastOsCode_ as it was.
  for (std::size_t i = 0; i < count; ++i) {
    if (runs[i].got == static_cast<long long>(runs[i].n)) continue;
    if (runs[i].got < 0) lastOsCode_ = runs[i].osCode;
    break;
  }
  return false;
}

bool OsFile::WriteAt(std::int64_t offset, const char* buf, std::size_t n) {
  if (!handle_) {
    lastOsCode_ = kOsInvalidHandle;
    return false;
  }
  return handle_->WriteAt(offset, buf, n, &lastOsCode_);
}

bool OsFile::Truncate(std::int64_t size) {
  if (!handle_) {
    lastOsCode_ = kOsInvalidHandle;
    return false;
  }
  return handle_->Truncate(size, &lastOsCode_);
}

bool OsFile::Sync() {
  if (!handle_) {
    lastOsCode_ = kOsInvalidHandle;
    return false;
  }
  return handle_->Sync(&lastOsCode_);
}

}  // namespace platform::fs
