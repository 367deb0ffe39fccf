// The POSIX file back end: descriptors, pread/pwrite, flock, fsync.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/error/error.h"
#include "platform/fs/vfs.h"

namespace platform::fs {

namespace {

// Below this many bytes in all, the runs of a read are read one after
// another: threads would cost more than the copies they share.
constexpr std::size_t kParallelReadBytes = 1 << 20;

bool Failed(int* osCode) {
  if (osCode) *osCode = OsCodeFromErrno(errno);
  return false;
}

// No write permission for anyone: a file server's read-only attribute. The
// superuser could write it all the same, so the mode bits decide, not access.
bool Protected(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0; }

// The files (device and inode) on which this process holds a lock, with how
// many of its descriptors hold one: a rename over such a file replaces this
// process's own file, not another program's.
using FileId = std::pair<dev_t, ino_t>;
struct OwnLocks {
  std::mutex m;
  std::map<FileId, int> held;
};
OwnLocks& Locks() {
  static OwnLocks* locks = new OwnLocks;  // outlives the files closed by other statics
  return *locks;
}

bool HeldHere(const struct stat& st) {
  std::lock_guard<std::mutex> g(Locks().m);
  return Locks().held.count(FileId{st.st_dev, st.st_ino}) != 0;
}

// True when another program holds the existing file (a lock of its own on
// it): the lock this probe would take is refused.
bool HeldElsewhere(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || HeldHere(st)) return false;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;  // the rename will tell what is wrong
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  const bool held = r != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // a flock belongs to its descriptor: no other lock of ours goes with it
  return held;
}

class PosixFile final : public FileHandle {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    Forget();
    ::close(fd_);  // closing the descriptor releases its flock
  }

  long long ReadAt(std::int64_t offset, char* buf, std::size_t n, int* osCode) override {
    std::size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, buf + done, n - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
      if (r < 0) {
        if (errno == EINTR) continue;
        Failed(osCode);
        return -1;
      }
      if (r == 0) break;
      done += static_cast<std::size_t>(r);
    }
    return static_cast<long long>(done);
  }

  // The runs are shared out among the threads as each finishes one; this
  // thread reads too. A thread that cannot be started leaves its share to
  // the others.
  bool ReadRuns(ReadRun* runs, std::size_t count, int threads) override {
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) total += runs[i].n;
    const std::size_t used = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(threads, 1)));
    if (used < 2 || total < kParallelReadBytes) return FileHandle::ReadRuns(runs, count, threads);
    std::atomic<std::size_t> next{0};
    auto read = [this, runs, count, &next] {
      for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
        ReadRun& r = runs[i];
        r.osCode = 0;
        r.got = ReadAt(r.offset, r.buf, r.n, &r.osCode);
      }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(used - 1);
    for (std::size_t t = 1; t < used; ++t) {
      try {
        helpers.emplace_back(read);
      } catch (const std::system_error&) {
        break;
      }
    }
    read();
    for (std::thread& t : helpers) t.join();
    for (std::size_t i = 0; i < count; ++i)
      if (runs[i].got != static_cast<long long>(runs[i].n)) return false;
    return true;
  }

  bool WriteAt(std::int64_t offset, const char* buf, std::size_t n, int* osCode) override {
    std::size_t done = 0;
    while (done < n) {
      ssize_t r = ::pwrite(fd_, buf + done, n - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
      if (r < 0) {
        if (errno == EINTR) continue;
        return Failed(osCode);
      }
      done += static_cast<std::size_t>(r);
    }
    return true;
  }

  std::int64_t Size(int* osCode) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      Failed(osCode);
      return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
  }

  bool Truncate(std::int64_t size, int* osCode) override {
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return Failed(osCode);
    }
    return true;
  }

  bool Sync(int* osCode) override { return ::fsync(fd_) == 0 || Failed(osCode); }

  bool TakeLock(Lock lock, int* osCode) override {
    int op = lock == Lock::None ? LOCK_UN : (lock == Lock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    while (::flock(fd_, op) != 0) {
      if (errno != EINTR) return Failed(osCode);
    }
    if (lock == Lock::None) {
      Forget();
    } else if (!locked_) {
      struct stat st;
      if (::fstat(fd_, &st) == 0) {
        std::lock_guard<std::mutex> g(Locks().m);
        id_ = FileId{st.st_dev, st.st_ino};
        ++Locks().held[id_];
        locked_ = true;
      }
    }
    return true;
  }

  bool SetOwnership(const FileInfo& info, int* osCode) override {
    if (!info.hasOwnership) return true;
    // The owner first: a change of owner may clear the set-id bits that the
    // mode then puts back. The mode is set even when the owner may not be.
    bool ok = true;
    if (::fchown(fd_, static_cast<uid_t>(info.owner), static_cast<gid_t>(info.group)) != 0) ok = Failed(osCode);
    if (::fchmod(fd_, static_cast<mode_t>(info.mode & 07777)) != 0 && ok) ok = Failed(osCode);
    return ok;
  }

  bool SameFileAs(const std::string& path) const {
    struct stat mine, named;
    return ::fstat(fd_, &mine) == 0 && ::stat(path.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
           mine.st_dev == named.st_dev;
  }

  bool IsFolder() const {
    struct stat st;
    return ::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool IsProtected() const {
    struct stat st;
    return ::fstat(fd_, &st) == 0 && Protected(st);
  }

 private:
  // This descriptor's lock is no longer counted among the process's own.
  void Forget() {
    if (!locked_) return;
    std::lock_guard<std::mutex> g(Locks().m);
    auto it = Locks().held.find(id_);
    if (it != Locks().held.end() && --it->second == 0) Locks().held.erase(it);
    locked_ = false;
  }

  int fd_;
  bool locked_ = false;
  FileId id_{};
};

class PosixVfs final : public Vfs {
 public:
  Capabilities Host() const override { return {'/', true, true}; }

  std::unique_ptr<FileHandle> Open(const std::string& path, OpenMode mode, Lock lock, int* osCode) override {
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::Read: flags |= O_RDONLY; break;
      case OpenMode::ReadWrite: flags |= O_RDWR; break;
      case OpenMode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    // A few tries: the file may be replaced under its name between the open
    // and the lock (another process finishing a pack); then the lock is on a
    // file that no longer carries the name, and the open starts again.
    for (int attempt = 0; attempt < 8; ++attempt) {
      int fd;
      // Mode 0666 lets the umask decide, as for any new file.
      do {
        fd = ::open(path.c_str(), flags, 0666);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0) {
        Failed(osCode);
        return nullptr;
      }
      auto file = std::make_unique<PosixFile>(fd);
      if (mode != OpenMode::CreateNew && file->IsFolder()) {
        if (osCode) *osCode = kOsAccessDenied;
        return nullptr;
      }
      if (mode == OpenMode::ReadWrite && file->IsProtected()) {
        if (osCode) *osCode = kOsAccessDenied;
        return nullptr;
      }
      if (lock == Lock::None) return file;
      if (!file->TakeLock(lock, osCode)) return nullptr;
      if (mode == OpenMode::CreateNew || file->SameFileAs(path)) return file;
    }
    if (osCode) *osCode = kOsSharingViolation;
    return nullptr;
  }

  bool Rename(const std::string& from, const std::string& to, int* osCode) override {
    // A lock does not keep a POSIX rename out; another program's hold does,
    // as on hosts with share modes.
    if (HeldElsewhere(to)) {
      if (osCode) *osCode = kOsSharingViolation;
      return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 || Failed(osCode);
  }

  bool Remove(const std::string& path, int* osCode) override {
    return ::unlink(path.c_str()) == 0 || Failed(osCode);
  }

  bool MakeFolder(const std::string& path, int* osCode) override {
    return ::mkdir(path.c_str(), 0777) == 0 || Failed(osCode);
  }

  bool ListFolder(const std::string& path, std::vector<std::string>* names, int* osCode) override {
    names->clear();
    DIR* d = ::opendir(path.empty() ? "." : path.c_str());
    if (!d) return Failed(osCode);
    while (dirent* e = ::readdir(d)) {
      std::string entry = e->d_name;
      if (entry != "." && entry != "..") names->push_back(std::move(entry));
    }
    ::closedir(d);
    return true;
  }

  bool SyncFolder(const std::string& path, int* osCode) override {
    int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Failed(osCode);
    bool ok = ::fsync(fd) == 0 || Failed(osCode);
    ::close(fd);
    return ok;
  }

  bool Stat(const std::string& path, bool followLinks, FileInfo* info, int* osCode) override {
    *info = FileInfo{};
    struct stat st;
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return true;
      return Failed(osCode);
    }
    info->kind = S_ISREG(st.st_mode)   ? FileKind::File
                 : S_ISDIR(st.st_mode) ? FileKind::Folder
                 : S_ISLNK(st.st_mode) ? FileKind::Link
                                       : FileKind::Other;
    info->size = static_cast<std::int64_t>(st.st_size);
    info->hasOwnership = true;
    info->owner = static_cast<std::uint32_t>(st.st_uid);
    info->group = static_cast<std::uint32_t>(st.st_gid);
    info->mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    info->readOnly = Protected(st);
    return true;
  }

  bool ReadLink(const std::string& path, std::string* target, int* osCode) override {
    std::string buf(256, '\0');
    for (;;) {
      ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
      if (n < 0) return Failed(osCode);
      if (static_cast<std::size_t>(n) < buf.size()) {
        buf.resize(static_cast<std::size_t>(n));
        *target = std::move(buf);
        return true;
      }
      buf.resize(buf.size() * 2);
    }
  }
};

}  // namespace

Vfs& HostVfs() {
  static PosixVfs host;
  return host;
}

}  // namespace platform::fs
