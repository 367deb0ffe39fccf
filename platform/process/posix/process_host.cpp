// The running program on POSIX hosts: its path, the machine's name, the
// current folder, the process id, pauses.
#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/fs.h"
#include "platform/process/process.h"

namespace platform {

std::string ExecutableSuffix() { return ""; }

std::string AppName(bool full) {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the text is built from the returned length. A failure or
  // an empty result gives an empty name.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path = HostNameAsText(std::string(buf, static_cast<std::size_t>(n)));
  if (full) return path;
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ComputerName() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::string CurrentDir() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return {};
  return buf;
}

long ProcessId() { return static_cast<long>(::getpid()); }

void HostPause(int hundredths) {
  // Whole seconds and the rest in nanoseconds: 250 gives 2 s and 500,000,000 ns.
  timespec ts{hundredths / 100, static_cast<long>(hundredths % 100) * 10'000'000L};
  // A signal ends the wait early and leaves the unslept time in ts, so the next round waits only
  // for that.
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
