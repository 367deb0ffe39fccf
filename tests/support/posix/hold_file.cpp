/*
 * Takes an exclusive flock on an existing file without waiting and keeps it until the descriptor
 * is closed; the probe at the end takes and frees one at once.
 */
#include "support/hold_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace testsupport {

HeldFile::HeldFile(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_RDWR);
  if (fd < 0) return;
  handle_ = fd;
  held_ = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

HeldFile::~HeldFile() { Release(); }

void HeldFile::Release() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  held_ = false;
}

bool AnotherProgramCanUse(const std::filesystem::path& p) { return HeldFile(p).Held(); }

}  // namespace testsupport
