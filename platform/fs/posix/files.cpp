// File existence, erasing, low-level reading and folder creation on names in
// the system's form.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/fs.h"

namespace platform {

// Works on files and folders by name or by plain descriptor. Names pass through HostPath first, so
// a spelling with other case or with backslashes can still find an existing file. FOpen returns a
// descriptor for FSize, FRead and FClose, which the caller must close; -1 means failure, and those
// three reject it.
bool File(std::string_view path) {
  struct stat st;
  return ::stat(HostPath(path).c_str(), &st) == 0;
}

bool FErase(std::string_view path) {
  std::string host = HostPath(path);
  if (::unlink(host.c_str()) == 0) return true;
  // A file that was not there counts as erased.
  return errno == ENOENT;
}

int FOpen(std::string_view path) {
  int fd;
  do {
    fd = ::open(HostPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? -1 : fd;
}

long FSize(int handle) {
  struct stat st;
  if (handle < 0 || ::fstat(handle, &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

long FRead(int handle, std::string& buf, long n) {
  buf.clear();
  if (handle < 0 || n < 0) return -1;
  buf.resize(static_cast<std::size_t>(n));
  long done = 0;
  while (done < n) {
    ssize_t r = ::read(handle, buf.data() + done, static_cast<std::size_t>(n - done));
    if (r < 0) {
      if (errno == EINTR) continue;
      buf.resize(static_cast<std::size_t>(done));
      // Bytes read before the error still count; -1 means that none came.
      return done > 0 ? done : -1;
    }
    if (r == 0) break;
    done += static_cast<long>(r);
  }
  buf.resize(static_cast<std::size_t>(done));
  return done;
}

bool FClose(int handle) { return handle >= 0 && ::close(handle) == 0; }

bool MakeDir(std::string_view path) {
  std::string host = HostPath(path);
  while (!host.empty() && host.back() == '/' && host.size() > 1) host.pop_back();
  if (host.empty()) return false;
  struct stat st;
  if (::stat(host.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Parents first.
  auto slash = host.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    std::string parent = host.substr(0, slash);
    // For "a/b/c" with only "a" present, this call makes "a/b" before "c" is tried.
    if (::stat(parent.c_str(), &st) != 0 && !MakeDir(parent)) return false;
  }
  if (::mkdir(host.c_str(), 0777) == 0) return true;
  // Someone else may have made the folder since the stat above; that is success too.
  return errno == EEXIST && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
