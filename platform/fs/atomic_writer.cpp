// Crash-safe whole-file replacement: write beside, flush, rename over, flush
// the folder.
#include <atomic>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/fs/system_path.h"
#include "platform/process/process.h"

namespace platform::fs {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;
// How many links in a row are followed before the name is taken as it is.
constexpr int kMaxLinks = 40;

bool IsSeparator(char c, char host) { return c == '/' || c == host; }

bool IsAbsolute(const std::string& path, char separator) {
  if (!path.empty() && IsSeparator(path[0], separator)) return true;
  return path.size() >= 2 && path[1] == ':';  // a drive letter
}

// The name where the file really lives: a symbolic link is replaced by its
// target (relative targets count from the link's folder), so that the file is
// written beside its real self and the link stays a link.
// With last: what stat told of the name the links end at (Link after a loop).
bool ResolveLinks(Vfs& vfs, std::string& path, int* osCode, FileInfo* last = nullptr) {
  const char sep = vfs.Host().separator;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    FileInfo info;
    if (!vfs.Stat(path, false, &info, osCode)) return false;
    if (last) *last = info;
    if (info.kind != FileKind::Link) return true;
    std::string target;
    if (!vfs.ReadLink(path, &target, osCode)) return false;
    if (!IsAbsolute(target, sep)) target = std::string(path::FolderOf(path, path::SeparatorsOf(sep))) + target;
    path = std::move(target);
  }
  return true;  // a loop of links: the rename will say what is wrong
}

// A name beside the target that no other file has: the target's name with a
// suffix made of the process id, a counter and the clock.
std::string TempName(const std::string& target, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%ld-%u-%lx-%u.tmp", ProcessId(), counter.fetch_add(1),
                static_cast<unsigned long>(std::time(nullptr)), attempt);
  return target + suffix;
}

// True when name is one TempName gives for a target named base: base, ".",
// decimal digits, "-", decimal digits, "-", lower-case hex digits, "-",
// decimal digits, ".tmp".
bool IsTempNameOf(std::string_view name, std::string_view base) {
  if (name.size() <= base.size() + 1 || name.substr(0, base.size()) != base || name[base.size()] != '.') return false;
  std::string_view rest = name.substr(base.size() + 1);
  constexpr std::string_view kEnd = ".tmp";
  if (rest.size() <= kEnd.size() || rest.substr(rest.size() - kEnd.size()) != kEnd) return false;
  rest.remove_suffix(kEnd.size());
  auto digits = [](char c) { return c >= '0' && c <= '9'; };
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  int part = 0;
  std::size_t length = 0;
  for (char c : rest) {
    if (c == '-') {
      if (length == 0 || ++part > 3) return false;
      length = 0;
      continue;
    }
    if (!(part == 2 ? hex(c) : digits(c))) return false;
    ++length;
  }
  return part == 3 && length > 0;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string hostPath) : vfs_(&CurrentVfs()), target_(std::move(hostPath)) {
  Vfs& vfs = *vfs_;
  if (!ResolveLinks(vfs, target_, &osCode_)) return;
  FileInfo old;
  if (!vfs.Stat(target_, true, &old, &osCode_)) return;
  // A protected file keeps its content and its protection: the rename would
  // put an unprotected file in its place (and Windows refuses it only there).
  if (old.kind == FileKind::File && old.readOnly) {
    osCode_ = kOsAccessDenied;
    return;
  }
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string name = TempName(target_, attempt);
    int code = 0;
    auto handle = vfs.Open(name, OpenMode::CreateNew, Lock::None, &code);
    if (!handle) {
      if (code == kOsFileExists) continue;
      osCode_ = code;
      return;
    }
    temp_ = std::move(name);
    file_ = OsFile(std::move(handle), true, Lock::None);
    // A replaced file keeps its owner, group and permissions, as far as the
    // process may give them.
    if (old.kind == FileKind::File && !file_.SetOwnership(old)) {
      int why = file_.LastOsCode();
      if (why != kOsAccessDenied && why != kOsNotSupported) {
        osCode_ = why;
        Abandon();
        return;
      }
    }
    ok_ = true;
    buffer_.reserve(kBufferSize);
    return;
  }
  osCode_ = kOsFileExists;
}

AtomicFileWriter::~AtomicFileWriter() {
  if (committed_) return;
  if (keep_) file_.Close();
  else Abandon();
}

bool AtomicFileWriter::FlushBuffer() {
  if (!ok_) return false;
  if (buffer_.empty()) return true;
  if (!file_.WriteAt(written_, buffer_.data(), buffer_.size())) return Fail(file_.LastOsCode());
  written_ += static_cast<std::int64_t>(buffer_.size());
  buffer_.clear();
  synced_ = false;
  return true;
}

bool AtomicFileWriter::Write(std::string_view bytes) {
  if (!ok_ || committed_) return false;
  if (buffer_.size() + bytes.size() > kBufferSize) {
    if (!FlushBuffer()) return false;
    if (bytes.size() >= kBufferSize) {
      if (!file_.WriteAt(written_, bytes.data(), bytes.size())) return Fail(file_.LastOsCode());
      written_ += static_cast<std::int64_t>(bytes.size());
      synced_ = false;
      return true;
    }
  }
  buffer_.append(bytes);
  return true;
}

bool AtomicFileWriter::WriteAt(std::int64_t offset, std::string_view bytes) {
  if (!FlushBuffer() || committed_) return false;
  if (!file_.WriteAt(offset, bytes.data(), bytes.size())) return Fail(file_.LastOsCode());
  if (offset + static_cast<std::int64_t>(bytes.size()) > written_)
    written_ = offset + static_cast<std::int64_t>(bytes.size());
  synced_ = false;
  return true;
}

bool AtomicFileWriter::LockNew(OsFile::Lock lock) {
  if (!ok_) return false;
  int code = 0;
  if (!file_.TakeLock(lock, &code)) return Fail(code);
  return true;
}

// The buffer and the temporary's data on disk.
bool AtomicFileWriter::SyncData() {
  if (!FlushBuffer() || committed_) return false;
  // A file flushed and not written since is on disk as it is.
  if (!synced_ && !file_.Sync()) return Fail(file_.LastOsCode());
  synced_ = true;
  return true;
}

// The folder entry of name on disk, where the host needs it.
bool AtomicFileWriter::SyncFolderOf(const std::string& name, int* osCode) {
  Vfs& vfs = *vfs_;
  if (!vfs.Host().folderSync) return true;
  return vfs.SyncFolder(path::FolderToVisit(name, path::SeparatorsOf(vfs.Host().separator)), osCode);
}

bool AtomicFileWriter::Fail(int osCode) {
  osCode_ = osCode;
  ok_ = false;
  return false;
}

bool AtomicFileWriter::Sync() {
  if (!SyncData()) return false;
  // The temporary's name too, so that a note may name it.
  int code = 0;
  if (!SyncFolderOf(temp_, &code)) return Fail(code);
  return true;
}

bool AtomicFileWriter::Commit() {
  if (!SyncData()) return false;
  int code = 0;
  if (!vfs_->Rename(temp_, target_, &code)) return Fail(code);
  committed_ = true;
  // The new file is in place; only the folder entry may not be on disk yet.
  if (!SyncFolderOf(target_, &code)) osCode_ = code;
  return true;
}

void AtomicFileWriter::Abandon() {
  if (committed_) return;
  file_.Close();
  if (!temp_.empty()) {
    int code = 0;
    vfs_->Remove(temp_, &code);
  }
  temp_.clear();
  ok_ = false;
}

OsFile AtomicFileWriter::TakeFile() {
  if (!committed_) return {};
  return std::move(file_);
}

std::vector<std::string> LeftoverTemporaries(const std::string& hostPath) {
  Vfs& vfs = CurrentVfs();
  const std::string_view seps = path::SeparatorsOf(vfs.Host().separator);
  std::string target = hostPath;
  int code = 0;
  std::vector<std::string> found;
  if (!ResolveLinks(vfs, target, &code)) return found;
  const std::string_view base = path::BaseName(target, seps);
  std::vector<std::string> names;
  if (!vfs.ListFolder(path::FolderToVisit(target, seps), &names, &code)) return found;
  for (const auto& name : names)
    if (IsTempNameOf(name, base)) found.push_back(std::string(path::FolderOf(target, seps)) + name);
  return found;
}

int RemoveLeftoverTemporaries(const std::string& hostPath) {
  Vfs& vfs = CurrentVfs();
  int removed = 0;
  int code = 0;
  for (const std::string& name : LeftoverTemporaries(hostPath))
    if (vfs.Remove(name, &code)) ++removed;
  return removed;
}

bool Replaceable(const std::string& hostPath, int* osCode) {
  Vfs& vfs = CurrentVfs();
  std::string target = hostPath;
  FileInfo info;
  int code = 0;
  if (!ResolveLinks(vfs, target, &code, &info)) {
    if (osCode) *osCode = code;
    return false;
  }
  if (info.kind == FileKind::File && info.readOnly) {
    if (osCode) *osCode = kOsAccessDenied;
    return false;
  }
  if (osCode) *osCode = 0;
  return true;
}

bool ReplaceFile(std::string_view hostPath, std::string_view bytes, int* osCode) {
  AtomicFileWriter w{std::string(hostPath)};
  bool ok = w.Write(bytes) && w.Commit();
  if (osCode) *osCode = ok ? 0 : w.OsCode();
  return ok;
}

bool RenameDurably(const std::string& fromHostPath, const std::string& toHostPath, int* osCode) {
  Vfs& vfs = CurrentVfs();
  int code = 0;
  bool ok = vfs.Rename(fromHostPath, toHostPath, &code);
  if (ok && vfs.Host().folderSync) {
    ok = vfs.SyncFolder(path::FolderToVisit(toHostPath, path::SeparatorsOf(vfs.Host().separator)), &code);
  }
  if (osCode) *osCode = ok ? 0 : code;
  return ok;
}

}  // namespace platform::fs
