// Standard input and output of the process as the console back ends use them.
// Standard output counts as a terminal when it is a console or absent (a
// program started from the desktop): then the console is the program's own
// window. Redirected to a file or a pipe, the plain back end writes lines.
#include <windows.h>

#include <string>

#include "platform/console/backend.h"
#include "platform/console/input_lines.h"
#include "platform/window/close_request.h"
#include "platform/window/host_events.h"

namespace platform::console {
namespace {
std::string pending;  // read from standard input, not yet handed out
bool at_end = false;

// Reads what standard input has; false at its end. A pipe is looked at
// without blocking, so that close requests are delivered while it is empty.
bool ReadMore(HANDLE in) {
  if (GetFileType(in) == FILE_TYPE_PIPE) {
    DWORD available = 0;
    if (!PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) {
      WaitForHostEvents(20);
      return true;
    }
  }
  char buf[512];
  DWORD n = 0;
  if (!ReadFile(in, buf, sizeof buf, &n, nullptr) || n == 0) return false;
  pending.append(buf, n);
  return true;
}
}  // namespace

bool StdoutIsTerminal() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return true;
  DWORD type = GetFileType(out);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_UNKNOWN;
}

bool ReadStdinLine(std::string& line) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) at_end = true;
  for (;;) {
    if (TakeLine(pending, at_end, line)) return true;
    if (at_end) return false;
    DeliverCloseRequests();
    if (!ReadMore(in)) at_end = true;
  }
}

}  // namespace platform::console
