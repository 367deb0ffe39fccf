// The running program: its path, pauses, the machine's name, the current folder.
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "platform/fs/fs.h"
#include "platform/window/close_request.h"

namespace platform {

namespace {
std::atomic<bool> sleep_enabled{true};
}

std::string AppName(bool full) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<std::size_t>(n));
  if (full) return path;
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Sleep(int hundredths) {
  // A pause is a safe point: a close request that came in is handled first,
  // and one that comes in during the pause is handled after it.
  DeliverCloseRequests();
  if (sleep_enabled.load() && hundredths > 0) {
    timespec ts{hundredths / 100, static_cast<long>(hundredths % 100) * 10'000'000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
  DeliverCloseRequests();
}

void SetSleepEnabled(bool enabled) { sleep_enabled.store(enabled); }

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

}  // namespace platform
