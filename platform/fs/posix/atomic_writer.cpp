// Crash-safe whole-file replacement: write beside, flush, rename over, flush
// the folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/error/error.h"
#include "platform/fs/fs.h"

namespace platform::fs {

namespace {

// Builds the new content in a temporary file in the target's folder and puts it under the target's
// name in one rename, so that name leads to the old file or the whole new one. Write gathers bytes
// in buffer_, FlushBuffer puts them at offset written_, and Commit syncs and renames. A failed
// write, sync, lock or rename clears ok_, which blocks further writing; unless committed_ is set,
// the destructor removes the temporary file.
constexpr std::size_t kBufferSize = 1 << 20;

std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A name beside the target that no other file has: the target's name with a
// suffix made of the process id, a counter and the clock.
std::string TempName(const std::string& target, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%ld-%u-%lx-%u.tmp", static_cast<long>(::getpid()),
                counter.fetch_add(1), static_cast<unsigned long>(std::time(nullptr)), attempt);
  return target + suffix;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string hostPath) : target_(std::move(hostPath)) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    // O_EXCL refuses a name already taken, so no existing file is opened by mistake; the next try
    // draws a new name.
    std::string name = TempName(target_, attempt);
    // Mode 0666 lets the umask decide, as for any new file.
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      osCode_ = OsCodeFromErrno(errno);
      return;
    }
    // A replaced file keeps its permissions.
    struct stat st;
    if (::stat(target_.c_str(), &st) == 0) (void)::fchmod(fd, st.st_mode & 07777);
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
  // Older bytes must go out first to keep the order. With 1,000,000 bytes waiting, 100,000 more
  // would pass the limit of 1,048,576: the buffer is flushed, then takes the 100,000. A piece of
  // 2,000,000 skips the buffer.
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
  // Bytes still waiting belong at written_, so they go out before that offset can move.
  if (!FlushBuffer() || committed_) return false;
  if (!file_.WriteAt(offset, bytes.data(), bytes.size())) {
    osCode_ = file_.LastOsCode();
    ok_ = false;
    return false;
  }
  // With written_ at 1000, 16 bytes at offset 0 leave it there; 20 bytes at 990 move it to 1010.
  if (offset + static_cast<std::int64_t>(bytes.size()) > written_)
    written_ = offset + static_cast<std::int64_t>(bytes.size());
  return true;
}

// The lock belongs to the open file, not its name, so it lasts through the rename in Commit and
// goes along with TakeFile.
bool AtomicFileWriter::LockNew(OsFile::Lock lock) {
  if (!ok_) return false;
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
  // Synced before the rename: otherwise a crash could leave the target's name on a file whose data
  // never reached the disk.
  if (!file_.Sync()) {
    osCode_ = file_.LastOsCode();
    ok_ = false;
    return false;
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    osCode_ = OsCodeFromErrno(errno);
    ok_ = false;
    return false;
  }
  committed_ = true;
  if (!SyncFolder(FolderOf(target_))) {
    // The new file is in place; only the folder entry may not be on disk yet.
    osCode_ = OsCodeFromErrno(errno);
  }
  return true;
}

void AtomicFileWriter::Abandon() {
  if (committed_) return;
  file_.Close();
  if (!temp_.empty()) ::unlink(temp_.c_str());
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
  // A folder sync that failed after the rename still gives 0 here.
  if (osCode) *osCode = ok ? 0 : w.OsCode();
  return ok;
}

}  // namespace platform::fs
