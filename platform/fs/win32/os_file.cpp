// Open host files: positioned reads and writes (OVERLAPPED offsets on a
// synchronous handle) and locks. A lock taken at the open is the share mode
// of the handle, so another program's open of a table held for exclusive use
// fails with the sharing violation (32) at once. A lock taken later is a
// byte-range lock far beyond any data.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/fs/win32/open_files.h"
#include "platform/fs/win32/os_code.h"
#include "platform/fs/win32/share_mode.h"
#include "platform/text/win32/wide.h"

namespace platform::fs {

namespace {

HANDLE HandleOf(int fd) { return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The region that stands for a lock taken after the open.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kLockLength = 1;

OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return ov;
}

}  // namespace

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
    other.fd_ = -1;
    other.lock_ = Lock::None;
  }
  return *this;
}

void OsFile::Close() {
  if (fd_ >= 0) {
    win32::UnregisterOpenFile(fd_);
    _close(fd_);
  }  // closes the handle; its locks go with it
  fd_ = -1;
  lock_ = Lock::None;
}

bool OsFile::TakeLock(Lock lock, int* osCode) {
  if (lock == Lock::None || lock == lock_) return true;
  OVERLAPPED ov{};
  ov.OffsetHigh = kLockOffsetHigh;
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (lock == Lock::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (!LockFileEx(HandleOf(fd_), flags, 0, kLockLength, 0, &ov)) {
    lastOsCode_ = win32::LastOsCode();
    if (osCode) *osCode = lastOsCode_;
    return false;
  }
  lock_ = lock;
  return true;
}

OsFile OsFile::Open(const std::string& hostPath, bool writable, Lock lock, int* osCode) {
  int dummy = 0;
  if (!osCode) osCode = &dummy;
  DWORD access = GENERIC_READ | (writable ? GENERIC_WRITE : 0);
  HANDLE h = CreateFileW(win32::Wide(hostPath).c_str(), access, win32::ShareModeFor(lock), nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *osCode = win32::LastOsCode();
    return {};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    *osCode = kOsAccessDenied;
    return {};
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), (writable ? _O_RDWR : _O_RDONLY) | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    *osCode = 4;  // no descriptor left: the system cannot open the file
    return {};
  }
  win32::RegisterOpenFile(fd, hostPath, writable, lock);
  return OsFile(fd, writable, lock);
}

std::int64_t OsFile::Size() const {
  LARGE_INTEGER size{};
  if (fd_ < 0 || !GetFileSizeEx(HandleOf(fd_), &size)) {
    lastOsCode_ = fd_ < 0 ? 6 : win32::LastOsCode();
    return -1;
  }
  return static_cast<std::int64_t>(size.QuadPart);
}

long long OsFile::ReadAt(std::int64_t offset, char* buf, std::size_t n) const {
  std::size_t done = 0;
  HANDLE h = HandleOf(fd_);
  while (done < n) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
    DWORD got = 0;
    OVERLAPPED ov = At(offset + static_cast<std::int64_t>(done));
    if (!ReadFile(h, buf + done, want, &got, &ov)) {
      DWORD err = GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      lastOsCode_ = win32::OsCode(err);
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<long long>(done);
}

bool OsFile::WriteAt(std::int64_t offset, const char* buf, std::size_t n) {
  std::size_t done = 0;
  HANDLE h = HandleOf(fd_);
  while (done < n) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
    DWORD put = 0;
    OVERLAPPED ov = At(offset + static_cast<std::int64_t>(done));
    if (!WriteFile(h, buf + done, want, &put, &ov)) {
      lastOsCode_ = win32::LastOsCode();
      return false;
    }
    done += put;
  }
  return true;
}

bool OsFile::Truncate(std::int64_t size) {
  HANDLE h = HandleOf(fd_);
  LARGE_INTEGER to{};
  to.QuadPart = size;
  if (!SetFilePointerEx(h, to, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
    lastOsCode_ = win32::LastOsCode();
    return false;
  }
  return true;
}

bool OsFile::Sync() {
  if (!FlushFileBuffers(HandleOf(fd_))) {
    lastOsCode_ = win32::LastOsCode();
    return false;
  }
  return true;
}

}  // namespace platform::fs
