// File existence, erasing, low-level reading and folder creation on names in
// the system's form.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/error/error.h"
#include "platform/error/messages.h"
#include "platform/fs/fs.h"

namespace platform {

namespace {

// The files FOpen opened, under the numbers it handed out, each with its
// reading position.
struct OpenedFile {
  std::unique_ptr<fs::FileHandle> handle;
  std::int64_t position = 0;
};

struct HandleTable {
  std::mutex lock;
  std::map<int, OpenedFile> files;
  int next = 1;
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

bool IsSeparator(char c) { return c == '/' || c == fs::CurrentVfs().Host().separator; }

// The stat of a name in the system's form, following links; a name that
// cannot be looked at is a failure.
fs::FileKind KindOf(std::string_view path, const std::string& host) {
  fs::FileInfo info;
  int code = 0;
  if (fs::CurrentVfs().Stat(host, true, &info, &code)) return info.kind;
  // A name that cannot be looked at is not a missing one: answering "no"
  // would pass over what is there (a company folder, say) in silence.
  RaiseError(MakeError(kErrOpen, "BASE", 1001, Describe(Msg::FileExistenceUnknown, {path}), "File",
                       std::string(path), code));
  return fs::FileKind::Missing;
}

}  // namespace

bool File(std::string_view path) { return KindOf(path, HostPath(path)) != fs::FileKind::Missing; }

bool FileInFolder(std::string_view folder, std::string_view file) {
  const std::string host = HostPath(std::string(folder) + std::string(file));
  if (KindOf(std::string(folder) + std::string(file), host) != fs::FileKind::Missing) return true;
  // The folder as the host spells it: the file's host path without its name.
  std::size_t cut = host.size();
  while (cut > 0 && !IsSeparator(host[cut - 1])) --cut;
  while (cut > 1 && IsSeparator(host[cut - 1])) --cut;
  if (cut == 0) return false;
  const std::string hostFolder = host.substr(0, cut);
  fs::Vfs& vfs = fs::CurrentVfs();
  fs::FileInfo info;
  int code = 0;
  if (!vfs.Stat(hostFolder, false, &info, &code)) {
    RaiseError(MakeError(kErrOpen, "BASE", 1001, Describe(Msg::FolderExistenceUnknown, {folder}),
                         "File", std::string(folder), code));
    return false;
  }
  std::optional<Msg> what;
  if (info.kind == fs::FileKind::Link) {
    if (!vfs.Stat(hostFolder, true, &info, &code)) {
      RaiseError(MakeError(kErrOpen, "BASE", 1001, Describe(Msg::LinkTargetUnknown, {folder}),
                           "File", std::string(folder), code));
      return false;
    }
    if (info.kind == fs::FileKind::Missing) what = Msg::FolderNameIsDanglingLink;
    else if (info.kind != fs::FileKind::Folder) what = Msg::FolderNameIsLinkToFile;
  } else if (info.kind != fs::FileKind::Missing && info.kind != fs::FileKind::Folder) {
    what = Msg::FolderNameIsNotFolder;
  }
  if (what) {
    auto e = MakeError(kErrOpen, "BASE", 1004, Describe(*what, {folder}),
                       "File", std::string(folder), kOsPathNotFound);
    e->Args = List{Value(std::string(folder)), Value(std::string(file))};
    RaiseError(e);
  }
  return false;
}

bool HeldElsewhere(std::string_view path) {
  int code = 0;
  fs::OsFile probe = fs::OsFile::Open(HostPath(path), false, fs::Lock::Shared, &code);
  return !probe.IsOpen() && code == kOsSharingViolation;
}

bool FErase(std::string_view path) {
  int code = 0;
  if (fs::CurrentVfs().Remove(HostPath(path), &code)) return true;
  return code == kOsFileNotFound;
}

bool ReadWholeFile(std::string_view path, std::string& text) {
  text.clear();
  const std::string host = HostPath(path);
  fs::FileInfo info;
  int code = 0;
  bool ok = fs::CurrentVfs().Stat(host, true, &info, &code);
  if (ok && info.kind == fs::FileKind::Missing) return false;
  if (ok) {
    auto handle = fs::CurrentVfs().Open(host, fs::OpenMode::Read, fs::Lock::None, &code);
    ok = handle != nullptr;
    if (ok) {
      text.assign(static_cast<std::size_t>(std::max<std::int64_t>(info.size, 0)), '\0');
      const long long n = handle->ReadAt(0, text.data(), text.size(), &code);
      ok = n == static_cast<long long>(text.size());
      if (!ok && code == 0) code = kOsReadFault;
    }
  }
  if (ok) return true;
  text.clear();
  auto e = MakeError(kErrRead, "BASE", 1000 + kErrRead, Describe(Msg::FileUnreadable), "ReadWholeFile", std::string(path), code);
  e->Args = List{Value(std::string(path))};
  RaiseError(e);
  return false;
}

int FOpen(std::string_view path) {
  int code = 0;
  auto handle = fs::CurrentVfs().Open(HostPath(path), fs::OpenMode::Read, fs::Lock::None, &code);
  if (!handle) return -1;
  HandleTable& t = Handles();
  std::lock_guard<std::mutex> guard(t.lock);
  int number = t.next++;
  t.files[number].handle = std::move(handle);
  return number;
}

long FSize(int handle) {
  HandleTable& t = Handles();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.files.find(handle);
  if (it == t.files.end()) return -1;
  int code = 0;
  return static_cast<long>(it->second.handle->Size(&code));
}

long FRead(int handle, std::string& buf, long n) {
  buf.clear();
  if (n < 0) return -1;
  HandleTable& t = Handles();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.files.find(handle);
  if (it == t.files.end()) return -1;
  buf.resize(static_cast<std::size_t>(n));
  int code = 0;
  long long got = it->second.handle->ReadAt(it->second.position, buf.data(), buf.size(), &code);
  if (got < 0) {
    buf.clear();
    return -1;
  }
  buf.resize(static_cast<std::size_t>(got));
  it->second.position += got;
  return static_cast<long>(got);
}

bool FClose(int handle) {
  HandleTable& t = Handles();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.files.erase(handle) == 1;
}

namespace {

// The folder named by a host path, parents first.
bool MakeHostFolder(std::string host) {
  fs::Vfs& vfs = fs::CurrentVfs();
  while (host.size() > 1 && IsSeparator(host.back())) host.pop_back();
  if (host.empty()) return false;
  fs::FileInfo info;
  int code = 0;
  if (!vfs.Stat(host, true, &info, &code)) return false;
  if (info.kind != fs::FileKind::Missing) return info.kind == fs::FileKind::Folder;
  // Parents first.
  std::size_t slash = host.size();
  while (slash > 0 && !IsSeparator(host[slash - 1])) --slash;
  if (slash > 1 && !MakeHostFolder(host.substr(0, slash - 1))) return false;
  if (vfs.MakeFolder(host, &code)) {
    // The new folder's name on disk, so that what is put on disk in it
    // cannot be lost with it.
    if (vfs.Host().folderSync) vfs.SyncFolder(slash == 0 ? std::string(".") : host.substr(0, slash > 1 ? slash - 1 : 1), &code);
    return true;
  }
  // Made meanwhile by someone else.
  return vfs.Stat(host, true, &info, &code) && info.kind == fs::FileKind::Folder;
}

}  // namespace

// The parents are host paths already: they are not mapped a second time.
bool MakeDir(std::string_view path) { return MakeHostFolder(HostPath(path)); }

}  // namespace platform
