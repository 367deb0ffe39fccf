// File existence, erasing, low-level reading and folder creation on names in
// the system's form.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include "platform/fs/fs.h"
#include "platform/text/win32/wide.h"

namespace platform {

using win32::Wide;

// True for a folder as well, since both have attributes; a name whose attributes cannot be read
// counts as absent.
bool File(std::string_view path) {
  return GetFileAttributesW(Wide(HostPath(path)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FErase(std::string_view path) {
  if (DeleteFileW(Wide(HostPath(path)).c_str())) return true;
  // A name that is already gone counts as erased; other errors answer false.
  DWORD err = GetLastError();
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

int FOpen(std::string_view path) {
  int fd = -1;
  // Binary mode keeps line ends as they are on disk, and deny-none sharing lets others read and
  // write the file meanwhile.
  if (_wsopen_s(&fd, Wide(HostPath(path)).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0) != 0)
    return -1;
  return fd;
}

long FSize(int handle) {
  if (handle < 0) return -1;
  long long size = _filelengthi64(handle);
  return size < 0 ? -1 : static_cast<long>(size);
}

long FRead(int handle, std::string& buf, long n) {
  buf.clear();
  if (handle < 0 || n < 0) return -1;
  buf.resize(static_cast<std::size_t>(n));
  long done = 0;
  while (done < n) {
    // One _read may give fewer bytes than asked, so the loop goes on until n bytes or the end of
    // the file.
    int r = _read(handle, buf.data() + done, static_cast<unsigned>(n - done));
    if (r < 0) {
      buf.resize(static_cast<std::size_t>(done));
      // An error after some bytes answers those bytes: 10 read and then a failure gives 10, not
      // -1.
      return done > 0 ? done : -1;
    }
    if (r == 0) break;
    done += r;
  }
  buf.resize(static_cast<std::size_t>(done));
  return done;
}

bool FClose(int handle) { return handle >= 0 && _close(handle) == 0; }

bool MakeDir(std::string_view path) {
  std::string host = HostPath(path);
  while (host.size() > 1 && host.back() == '\\' && host[host.size() - 2] != ':') host.pop_back();
  if (host.empty()) return false;
  std::wstring wide = Wide(host);
  DWORD attrs = GetFileAttributesW(wide.c_str());
  // An existing name settles it: a folder is success, a file of that name is failure.
  if (attrs != INVALID_FILE_ATTRIBUTES) return (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Parents first.
  auto slash = host.rfind('\\');
  // For "c:\a\b" the call recurses to make "c:\a" first; the tests on slash stop it at "c:\" or a
  // leading "\".
  if (slash != std::string::npos && slash > 0 && host[slash - 1] != ':') {
    std::string parent = host.substr(0, slash);
    if (GetFileAttributesW(Wide(parent).c_str()) == INVALID_FILE_ATTRIBUTES && !MakeDir(parent)) return false;
  }
  if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
  // Creation also fails when someone else made the folder since the first look, so the name is
  // looked at once more.
  attrs = GetFileAttributesW(wide.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace platform
