// The Win32 file back end: handles opened with share modes, ReadFile and
// WriteFile at OVERLAPPED offsets, FlushFileBuffers, LockFileEx, MoveFileExW
// with write-through, FindFirstFileW, CreateDirectoryW. Host paths are UTF-8
// with "\" separators, converted to UTF-16 for every call, and folder entries
// come back as UTF-8.
//
// A lock asked at the open is the handle's share mode: an exclusive open
// shares nothing, so another program's open of a held table fails at once
// with the sharing violation (32). A new file (the crash-safe writer's copy)
// shares deleting access only, so that it can be renamed over its target while
// it is open. A lock taken later on an open handle is a byte-range lock far
// beyond any data.
//
// Windows renames nothing over a file that a handle holds. A table that this
// process holds and replaces by its packed copy therefore has its handles
// parked (closed, failing every operation) for the rename; a rename that still
// fails gives them the file back. A handle whose file is renamed (the
// writer's copy put in place and kept open as the held file) is known by the
// new name from then on, so that the next replacement finds it to park. A
// handle that holds the file being renamed (an index set aside while its table
// changes) is parked the same way and opens the file again under its new name.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "platform/error/error.h"
#include "platform/fs/vfs.h"
#include "platform/fs/win32/long_path.h"
#include "platform/fs/win32/os_code.h"
#include "platform/text/win32/wide.h"

namespace platform::fs {

namespace {

// A host path (UTF-8) as the wide functions take it: a long one in its long
// form, so that no file or folder is out of reach for its name's length.
std::wstring WideOf(const std::string& hostPath) {
  std::wstring wide = win32::WideFromUtf8(hostPath);
  std::wstring current;
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n > 0) {
    current.resize(n);
    n = GetCurrentDirectoryW(n, current.data());
    current.resize(n);
  }
  return win32::ForWideCalls(wide, current);
}

bool Failed(int* osCode) {
  if (osCode) *osCode = win32::LastOsCode();
  return false;
}

bool FailedWith(int* osCode, int code) {
  if (osCode) *osCode = code;
  return false;
}

// The same file whatever the spelling: the full path in upper case.
std::wstring KeyOf(const std::wstring& path) {
  std::wstring key = win32::WithoutLongPrefix(path);
  DWORD n = GetFullPathNameW(key.c_str(), 0, nullptr, nullptr);
  if (n > 0) {
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(key.c_str(), n, full.data(), nullptr);
    full.resize(n);
    key = std::move(full);
  }
  CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  return key;
}

DWORD ShareModeFor(OpenMode mode, Lock lock) {
  if (mode == OpenMode::CreateNew) return FILE_SHARE_DELETE;
  switch (lock) {
    case Lock::Exclusive:
      return 0;
    case Lock::Shared:
      return FILE_SHARE_READ | FILE_SHARE_WRITE;
    case Lock::None:
      break;
  }
  return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
}

// The region that stands for a lock taken after the open.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

class Win32File;

// The handles of this process, for parking them during a rename. Never
// destroyed: files still open when the program ends (a table whose close
// failed, a kept hold) are closed by the destructors of other statics, which
// may run after this one's would have.
struct OpenFiles {
  std::mutex m;
  std::set<Win32File*> files;
};
OpenFiles& Opened() {
  static OpenFiles* o = new OpenFiles;
  return *o;
}

class Win32File final : public FileHandle {
 public:
  Win32File(HANDLE h, std::wstring path, DWORD access, DWORD share, Lock lock)
      : h_(h), path_(std::move(path)), key_(KeyOf(path_)), access_(access), share_(share), lock_(lock) {
    std::lock_guard<std::mutex> g(Opened().m);
    Opened().files.insert(this);
  }
  ~Win32File() override {
    {
      std::lock_guard<std::mutex> g(Opened().m);
      Opened().files.erase(this);
    }
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);  // its locks go with it
  }

  long long ReadAt(std::int64_t offset, char* buf, std::size_t n, int* osCode) override {
    std::size_t done = 0;
    while (done < n) {
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
      DWORD got = 0;
      OVERLAPPED ov = At(offset + static_cast<std::int64_t>(done));
      if (!ReadFile(h_, buf + done, want, &got, &ov)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        Failed(osCode);
        return -1;
      }
      if (got == 0) break;
      done += got;
    }
    return static_cast<long long>(done);
  }

  bool WriteAt(std::int64_t offset, const char* buf, std::size_t n, int* osCode) override {
    std::size_t done = 0;
    while (done < n) {
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
      DWORD put = 0;
      OVERLAPPED ov = At(offset + static_cast<std::int64_t>(done));
      if (!WriteFile(h_, buf + done, want, &put, &ov)) return Failed(osCode);
      if (put == 0) return FailedWith(osCode, kOsDiskFull);
      done += put;
    }
    return true;
  }

  std::int64_t Size(int* osCode) override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h_, &size)) {
      Failed(osCode);
      return -1;
    }
    return static_cast<std::int64_t>(size.QuadPart);
  }

  bool Truncate(std::int64_t size, int* osCode) override {
    FILE_END_OF_FILE_INFO eof{};
    eof.EndOfFile.QuadPart = size;
    if (!SetFileInformationByHandle(h_, FileEndOfFileInfo, &eof, sizeof eof)) return Failed(osCode);
    return true;
  }

  bool Sync(int* osCode) override { return FlushFileBuffers(h_) ? true : Failed(osCode); }

  bool TakeLock(Lock lock, int* osCode) override {
    if (lock == Lock::None || lock == lock_) return true;
    // A handle that shares no reading or writing holds the file already.
    if ((share_ & (FILE_SHARE_READ | FILE_SHARE_WRITE)) == 0) {
      lock_ = lock;
      return true;
    }
    OVERLAPPED ov{};
    ov.OffsetHigh = kLockOffsetHigh;
    if (lock_ != Lock::None) UnlockFileEx(h_, 0, 1, 0, &ov);
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (lock == Lock::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (!LockFileEx(h_, flags, 0, 1, 0, &ov)) {
      lock_ = Lock::None;
      return Failed(osCode);
    }
    lock_ = lock;
    return true;
  }

  bool SetOwnership(const FileInfo&, int* osCode) override { return FailedWith(osCode, kOsNotSupported); }

  const std::wstring& Key() const { return key_; }

  // Closes the handle for a rename over the file; every operation fails
  // meanwhile (invalid handle).
  void Park() {
    if (h_ == INVALID_HANDLE_VALUE) return;
    CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    parked_ = true;
  }
  // After a failed rename: the file again, as it was opened.
  void Unpark() {
    if (!parked_) return;
    parked_ = false;
    h_ = CreateFileW(path_.c_str(), access_, share_, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  // After a successful rename: the handle stays closed (its file has gone).
  void Forget() { parked_ = false; }
  bool Parked() const { return parked_; }
  // Its file renamed while it is open (the crash-safe writer's copy put in
  // place): the handle now holds the file of the new name, and a later
  // rename over that name must find it.
  void Renamed(const std::wstring& path) {
    path_ = path;
    key_ = KeyOf(path_);
  }

 private:
  static OVERLAPPED At(std::int64_t offset) {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return ov;
  }

  HANDLE h_;
  std::wstring path_;
  std::wstring key_;
  DWORD access_;
  DWORD share_;
  Lock lock_;
  bool parked_ = false;
};

// True when a handle of another program keeps the existing file from being
// replaced: an open for deleting, which shares everything, is refused.
bool HeldElsewhere(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

class Win32Vfs final : public Vfs {
  // The handles open on a renamed file follow it to its new name (under the
  // lock of the open files).
  static bool Moved(const std::wstring& from, const std::wstring& to) {
    const std::wstring key = KeyOf(from);
    for (Win32File* f : Opened().files)
      if (f->Key() == key) f->Renamed(to);
    return true;
  }

 public:
  Capabilities Host() const override {
    Capabilities c;
    c.separator = '\\';
    c.caseSensitiveNames = false;
    c.folderSync = false;  // the rename's write-through puts the entry on disk
    return c;
  }

  std::unique_ptr<FileHandle> Open(const std::string& path, OpenMode mode, Lock lock, int* osCode) override {
    const std::wstring wide = WideOf(path);
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    if (mode != OpenMode::Read) access |= GENERIC_WRITE;
    if (mode == OpenMode::CreateNew) {
      access |= DELETE;
      disposition = CREATE_NEW;
    }
    const DWORD share = ShareModeFor(mode, lock);
    HANDLE h = CreateFileW(wide.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      Failed(osCode);
      return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // A folder is no file; a read-only file is not opened for writing, also
    // where the host would let it be (a prefix run as the superuser).
    if (GetFileInformationByHandle(h, &info) &&
        ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
         (mode == OpenMode::ReadWrite && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)))) {
      CloseHandle(h);
      FailedWith(osCode, kOsAccessDenied);
      return nullptr;
    }
    return std::make_unique<Win32File>(h, wide, access, share, mode == OpenMode::CreateNew ? Lock::None : lock);
  }

  bool Rename(const std::string& from, const std::string& to, int* osCode) override {
    const std::wstring wfrom = WideOf(from), wto = WideOf(to);
    constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    std::lock_guard<std::mutex> g(Opened().m);
    if (MoveFileExW(wfrom.c_str(), wto.c_str(), kFlags)) return Moved(wfrom, wto);
    DWORD err = GetLastError();
    if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) {
      const std::wstring key = KeyOf(wto);
      const std::wstring fromKey = KeyOf(wfrom);
      int parked = 0;
      std::vector<Win32File*> moving;  // held on the file that is renamed
      for (Win32File* f : Opened().files)
        if (f->Key() == key || f->Key() == fromKey) {
          if (f->Key() == fromKey) moving.push_back(f);
          f->Park();
          ++parked;
        }
      if (parked > 0) {
        bool ok = MoveFileExW(wfrom.c_str(), wto.c_str(), kFlags);
        if (!ok) err = GetLastError();
        // A handle on the renamed file opens it again under its new name
        // (its share mode keeps others out as before); one on the file
        // renamed over is gone with it.
        for (Win32File* f : moving)
          if (ok) f->Renamed(wto);
        for (Win32File* f : Opened().files)
          if (f->Parked())
            (ok && std::find(moving.begin(), moving.end(), f) == moving.end()) ? f->Forget() : f->Unpark();
        if (ok) return Moved(wfrom, wto);
      }
      // Refused over a file that another program holds: that is a sharing
      // violation, whatever the rename itself answered (access denied).
      if (HeldElsewhere(wto)) err = ERROR_SHARING_VIOLATION;
    }
    return FailedWith(osCode, win32::OsCode(err));
  }

  bool Remove(const std::string& path, int* osCode) override {
    if (DeleteFileW(WideOf(path).c_str())) return true;
    DWORD err = GetLastError();
    // A file in a folder that does not exist is missing as well.
    return FailedWith(osCode, err == ERROR_PATH_NOT_FOUND ? kOsFileNotFound : win32::OsCode(err));
  }

  bool MakeFolder(const std::string& path, int* osCode) override {
    return CreateDirectoryW(WideOf(path).c_str(), nullptr) ? true : Failed(osCode);
  }

  bool ListFolder(const std::string& path, std::vector<std::string>* names, int* osCode) override {
    names->clear();
    std::wstring pattern = WideOf(path);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;  // an empty folder (a root)
      return Failed(osCode);
    }
    do {
      std::wstring name = data.cFileName;
      if (name != L"." && name != L"..") names->push_back(win32::Utf8FromWide(name));
    } while (FindNextFileW(find, &data));
    DWORD err = GetLastError();
    FindClose(find);
    return err == ERROR_NO_MORE_FILES ? true : FailedWith(osCode, win32::OsCode(err));
  }

  bool SyncFolder(const std::string&, int*) override { return true; }

  bool Stat(const std::string& path, bool, FileInfo* info, int* osCode) override {
    *info = FileInfo{};
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(WideOf(path).c_str(), GetFileExInfoStandard, &data)) {
      DWORD err = GetLastError();
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME) return true;
      return FailedWith(osCode, win32::OsCode(err));
    }
    info->kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder : FileKind::File;
    info->size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    info->readOnly = info->kind == FileKind::File && (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    return true;
  }

  bool ReadLink(const std::string&, std::string*, int* osCode) override {
    return FailedWith(osCode, kOsNotSupported);
  }
};

}  // namespace

Vfs& HostVfs() {
  static Win32Vfs host;
  return host;
}

}  // namespace platform::fs
