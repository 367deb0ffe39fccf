/*
 * Loads a file through the current back end by stat, open, size and read, in that order. The
 * failure exits share one lambda, which hands out the code and empties the buffer, so no partial
 * content is left behind.
 */
#include "platform/fs/whole_file.h"

#include "platform/error/error.h"
#include "platform/fs/fs.h"

namespace platform {

WholeFile ReadWholeFile(std::string_view systemPath, std::string& bytes, int* osCode) {
  bytes.clear();
  int code = 0;
  const auto failed = [&] {
    if (osCode) *osCode = code;
    bytes.clear();
    return WholeFile::Failed;
  };
  fs::Vfs& vfs = fs::CurrentVfs();
  const std::string host = HostPath(systemPath);
  fs::FileInfo info;
  if (!vfs.Stat(host, true, &info, &code)) return failed();
  // Stat succeeds for a missing name, so only the kind tells it from a failure.
  if (info.kind == fs::FileKind::Missing) {
    if (osCode) *osCode = 0;
    return WholeFile::Missing;
  }
  auto handle = vfs.Open(host, fs::OpenMode::Read, fs::Lock::None, &code);
  if (!handle) return failed();
  const std::int64_t size = handle->Size(&code);
  if (size < 0) return failed();
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long long n = handle->ReadAt(static_cast<std::int64_t>(done), bytes.data() + done, bytes.size() - done, &code);
    if (n < 0) return failed();
    if (n == 0) break;  // shorter than its size said: what is there is read
    done += static_cast<std::size_t>(n);
  }
  // If the size said 100 and 60 bytes came, this drops the 40 zero bytes that resize had added.
  bytes.resize(done);
  if (osCode) *osCode = 0;
  return WholeFile::Read;
}

}  // namespace platform
