// Open host files: positioned reads and writes and non-blocking locks (flock).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error/error.h"
#include "platform/fs/fs.h"

namespace platform::fs {

// Owns one descriptor per OsFile, with -1 for none, and closes it on destruction, on Close and
// before another is moved in. Open pairs the descriptor with a lock and checks that the name still
// leads to the locked file. Reads and writes carry their own offset, so they share no file
// position, and go on after a partial transfer or a signal. A failed call on an open file leaves
// its code in lastOsCode_.
OsFile::~OsFile() { Close(); }

OsFile::OsFile(OsFile&& other) noexcept
    : fd_(other.fd_), writable_(other.writable_), lock_(other.lock_), lastOsCode_(other.lastOsCode_) {
  other.fd_ = -1;
  other.lock_ = Lock::None;
}

OsFile& OsFile::operator=(OsFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    writable_ = other.writable_;
    lock_ = other.lock_;
    lastOsCode_ = other.lastOsCode_;
    // Without this the source's destructor would close the descriptor now owned here.
    other.fd_ = -1;
    other.lock_ = Lock::None;
  }
  return *this;
}

void OsFile::Close() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases its flock
  fd_ = -1;
  lock_ = Lock::None;
}

bool OsFile::TakeLock(Lock lock, int* osCode) {
  if (lock == Lock::None) return true;
  // LOCK_NB makes a request that conflicts with another holder fail at once instead of waiting.
  int op = (lock == Lock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  while (::flock(fd_, op) != 0) {
    if (errno == EINTR) continue;
    lastOsCode_ = OsCodeFromErrno(errno);
    if (osCode) *osCode = lastOsCode_;
    return false;
  }
  lock_ = lock;
  return true;
}

OsFile OsFile::Open(const std::string& hostPath, bool writable, Lock lock, int* osCode) {
  int dummy = 0;
  if (!osCode) osCode = &dummy;
  // A few tries: the file may be replaced under its name between our open and
  // our lock (another process finishing a pack); then the lock is on a file
  // that no longer carries the name, and the open starts again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd;
    do {
      fd = ::open(hostPath.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      *osCode = OsCodeFromErrno(errno);
      return {};
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      *osCode = kOsAccessDenied;
      return {};
    }
    // From here f owns fd, so a refused lock or a new try closes it.
    OsFile f(fd, writable, Lock::None);
    if (!f.TakeLock(lock, osCode)) return {};
    if (lock == Lock::None) return f;
    struct stat named;
    // If we opened inode 10 and a rename then put inode 11 under the name, our lock on 10 would
    // not keep out those who open 11; inode and device together show this.
    if (::stat(hostPath.c_str(), &named) == 0 && named.st_ino == st.st_ino && named.st_dev == st.st_dev)
      return f;
  }
  *osCode = kOsSharingViolation;
  return {};
}

std::int64_t OsFile::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    lastOsCode_ = fd_ < 0 ? 6 : OsCodeFromErrno(errno);
    return -1;
  }
  return static_cast<std::int64_t>(st.st_size);
}

long long OsFile::ReadAt(std::int64_t offset, char* buf, std::size_t n) const {
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd_, buf + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      lastOsCode_ = OsCodeFromErrno(errno);
      return -1;
    }
    // End of file: 20 bytes asked at offset 90 of a 100-byte file give 10.
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return static_cast<long long>(done);
}

bool OsFile::WriteAt(std::int64_t offset, const char* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd_, buf + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      lastOsCode_ = OsCodeFromErrno(errno);
      // Bytes written before the error stay in the file.
      return false;
    }
    done += static_cast<std::size_t>(r);
  }
  return true;
}

bool OsFile::Truncate(std::int64_t size) {
  // A size past the present end lengthens the file with zero bytes.
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    lastOsCode_ = OsCodeFromErrno(errno);
    return false;
  }
  return true;
}

bool OsFile::Sync() {
  if (::fsync(fd_) != 0) {
    lastOsCode_ = OsCodeFromErrno(errno);
    return false;
  }
  return true;
}

}  // namespace platform::fs
