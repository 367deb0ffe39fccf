// Crash-safe whole-file replacement: write beside, flush, rename over with
// write-through (the folder entry is on disk when the rename returns).
#include <windows.h>
// The Win32 name of the same meaning would rename the platform's function.
#undef ReplaceFile
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/fs/win32/open_files.h"
#include "platform/fs/win32/os_code.h"
#include "platform/text/win32/wide.h"

namespace platform::fs {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

// A name beside the target that no other file has: the target's name with a
// suffix made of the process id, a counter and the clock.
std::string TempName(const std::string& target, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%lu-%u-%llx-%u.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
                counter.fetch_add(1), static_cast<unsigned long long>(GetTickCount64()), attempt);
  return target + suffix;
}

// Renames the new file over the target with write-through (the folder entry
// is on disk when the rename returns). A target that this process still
// holds open (a table replaced by its packed copy) cannot be renamed over:
// its handles are parked for the rename and get the target back if the
// rename fails after all.
bool RenameOver(int tempFd, const std::string& temp, const std::string& target, int* osCode) {
  const std::wstring from = win32::Wide(temp), to = win32::Wide(target);
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (MoveFileExW(from.c_str(), to.c_str(), kFlags)) return true;
  DWORD err = GetLastError();
  if ((err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) && win32::ParkHolders(target, tempFd) > 0) {
    if (MoveFileExW(from.c_str(), to.c_str(), kFlags)) {
      win32::ForgetParked(target);
      return true;
    }
    err = GetLastError();
    win32::RestoreHolders(target);
  }
  *osCode = win32::OsCode(err);
  return false;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string hostPath) : target_(std::move(hostPath)) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string name = TempName(target_, attempt);
    // Nobody else may read or write the new file; deleting access is shared
    // so that it can be renamed while it is open.
    HANDLE h = CreateFileW(win32::Wide(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;
      osCode_ = win32::OsCode(err);
      return;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) {
      CloseHandle(h);
      DeleteFileW(win32::Wide(name).c_str());
      osCode_ = 4;
      return;
    }
    temp_ = std::move(name);
    file_ = OsFile(fd, true, OsFile::Lock::None);
    ok_ = true;
    buffer_.reserve(kBufferSize);
    return;
  }
  osCode_ = 80;
}

AtomicFileWriter::~AtomicFileWriter() {
  if (!committed_) Abandon();
}

bool AtomicFileWriter::FlushBuffer() {
  if (!ok_) return false;
  if (buffer_.empty()) return true;
  if (!file_.WriteAt(written_, buffer_.data(), buffer_.size())) {
    osCode_ = file_.LastOsCode();
    ok_ = false;
    return false;
  }
  written_ += static_cast<std::int64_t>(buffer_.size());
  buffer_.clear();
  return true;
}

bool AtomicFileWriter::Write(std::string_view bytes) {
  if (!ok_ || committed_) return false;
  if (buffer_.size() + bytes.size() > kBufferSize) {
    if (!FlushBuffer()) return false;
    if (bytes.size() >= kBufferSize) {
      if (!file_.WriteAt(written_, bytes.data(), bytes.size())) {
        osCode_ = file_.LastOsCode();
        ok_ = false;
        return false;
      }
      written_ += static_cast<std::int64_t>(bytes.size());
      return true;
    }
  }
  buffer_.append(bytes);
  return true;
}

bool AtomicFileWriter::WriteAt(std::int64_t offset, std::string_view bytes) {
  if (!FlushBuffer() || committed_) return false;
  if (!file_.WriteAt(offset, bytes.data(), bytes.size())) {
    osCode_ = file_.LastOsCode();
    ok_ = false;
    return false;
  }
  if (offset + static_cast<std::int64_t>(bytes.size()) > written_)
    written_ = offset + static_cast<std::int64_t>(bytes.size());
  return true;
}

bool AtomicFileWriter::LockNew(OsFile::Lock lock) {
  if (!ok_) return false;
  // The new file's handle shares nothing but deleting access, so it is held
  // for exclusive use from its creation on; the lock makes that known.
  int code = 0;
  if (!file_.TakeLock(lock, &code)) {
    osCode_ = code;
    ok_ = false;
    return false;
  }
  return true;
}

bool AtomicFileWriter::Commit() {
  if (!FlushBuffer() || committed_) return false;
  if (!file_.Sync()) {
    osCode_ = file_.LastOsCode();
    ok_ = false;
    return false;
  }
  int code = 0;
  if (!RenameOver(file_.Descriptor(), temp_, target_, &code)) {
    osCode_ = code;
    ok_ = false;
    return false;
  }
  committed_ = true;
  // The new file now carries the target's name.
  win32::RegisterOpenFile(file_.Descriptor(), target_, true, file_.Held());
  return true;
}

void AtomicFileWriter::Abandon() {
  if (committed_) return;
  file_.Close();
  if (!temp_.empty()) DeleteFileW(win32::Wide(temp_).c_str());
  temp_.clear();
  ok_ = false;
}

OsFile AtomicFileWriter::TakeFile() {
  if (!committed_) return {};
  return std::move(file_);
}

bool ReplaceFile(std::string_view hostPath, std::string_view bytes, int* osCode) {
  AtomicFileWriter w{std::string(hostPath)};
  bool ok = w.Write(bytes) && w.Commit();
  if (osCode) *osCode = ok ? 0 : w.OsCode();
  return ok;
}

}  // namespace platform::fs
