/*
 * Keeps a process-wide table of open descriptors and the full names they stand for, so that a file
 * this process holds can be replaced by a rename. ParkHolders points the descriptors at the NUL
 * device, which closes their handles on the file while the numbers stay valid for their owners.
 * After the rename is tried, ForgetParked drops the entries if it worked, and RestoreHolders
 * reopens the file by name if it did not. The mutex covers each step by itself, not the whole
 * sequence.
 */
#include "platform/fs/win32/open_files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <map>
#include <mutex>
#include <vector>

#include "platform/fs/win32/share_mode.h"
#include "platform/text/win32/wide.h"

namespace platform::win32 {
namespace {

struct Entry {
  std::wstring key;  // full path, upper case
  // Kept with the lock so that RestoreHolders can reopen with the same access and share mode.
  bool writable = false;
  fs::OsFile::Lock lock = fs::OsFile::Lock::None;
  bool parked = false;
};

std::mutex m;
std::map<int, Entry> open_files;

std::wstring KeyOf(const std::string& hostPath) {
  std::wstring wide = Wide(hostPath);
  // Asked with no buffer, the call answers the size with the closing null; the second call answers
  // the length without it, hence the resize.
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n > 0) {
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    full.resize(n);
    wide = std::move(full);
  }
  CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  return wide;
}

// Points the descriptor at another open handle (closing the one it had).
bool Repoint(int fd, HANDLE h, bool writable) {
  // On success the descriptor owns the handle and _close ends both; on failure the handle is still
  // ours to close.
  int other = _open_osfhandle(reinterpret_cast<intptr_t>(h), (writable ? _O_RDWR : _O_RDONLY) | _O_BINARY);
  if (other < 0) {
    CloseHandle(h);
    return false;
  }
  // _dup2 closes what fd had and gives it a duplicate, so the helper descriptor is no longer
  // needed.
  bool ok = _dup2(other, fd) == 0;
  _close(other);
  return ok;
}

}  // namespace

void RegisterOpenFile(int fd, const std::string& hostPath, bool writable, fs::OsFile::Lock lock) {
  Entry e{KeyOf(hostPath), writable, lock, false};
  std::lock_guard<std::mutex> g(m);
  // Descriptor numbers are used again, so an entry left under this number is overwritten.
  open_files[fd] = std::move(e);
}

void UnregisterOpenFile(int fd) {
  std::lock_guard<std::mutex> g(m);
  open_files.erase(fd);
}

int ParkHolders(const std::string& hostPath, int except) {
  const std::wstring key = KeyOf(hostPath);
  std::lock_guard<std::mutex> g(m);
  int parked = 0;
  for (auto& [fd, e] : open_files) {
    // The descriptor in except is left alone, as are those already parked.
    if (fd == except || e.parked || e.key != key) continue;
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE || !Repoint(fd, nul, true)) continue;
    e.parked = true;
    ++parked;
  }
  return parked;
}

void RestoreHolders(const std::string& hostPath) {
  const std::wstring key = KeyOf(hostPath);
  std::lock_guard<std::mutex> g(m);
  for (auto& [fd, e] : open_files) {
    if (!e.parked || e.key != key) continue;
    HANDLE h = CreateFileW(key.c_str(), GENERIC_READ | (e.writable ? GENERIC_WRITE : 0), ShareModeFor(e.lock), nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) Repoint(fd, h, e.writable);
    e.parked = false;
  }
}

// The descriptors themselves stay on NUL; a later UnregisterOpenFile for one finds no entry and
// does nothing.
void ForgetParked(const std::string& hostPath) {
  const std::wstring key = KeyOf(hostPath);
  std::lock_guard<std::mutex> g(m);
  for (auto it = open_files.begin(); it != open_files.end();) {
    if (it->second.parked && it->second.key == key)
      it = open_files.erase(it);
    else
      ++it;
  }
}

}  // namespace platform::win32
