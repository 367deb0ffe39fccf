// Standard input and output of the process as the console back ends use them.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/console/backend.h"
#include "platform/console/input_lines.h"
#include "platform/window/close_request.h"

namespace platform::console {
namespace {
std::string pending;  // read from standard input, not yet handed out
bool at_end = false;
}  // namespace

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool ReadStdinLine(std::string& line) {
  for (;;) {
    if (TakeLine(pending, at_end, line)) return true;
    if (at_end) return false;
    DeliverCloseRequests();
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) {
      at_end = true;
      continue;
    }
    if (ready <= 0) continue;
    char buf[512];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      at_end = true;
      continue;
    }
    pending.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace platform::console
