/*
 * Cuts buffered input at each LF, leaving what follows it in pending for the next call.
 */
#include "platform/console/input_lines.h"

namespace platform::console {

bool TakeLine(std::string& pending, bool atEnd, std::string& line) {
  auto nl = pending.find('\n');
  if (nl != std::string::npos) {
    line = pending.substr(0, nl);
    pending.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
  // Input ending in LF yields no extra empty line.
  if (!atEnd || pending.empty()) return false;
  line = std::move(pending);
  pending.clear();
  return true;
}

}  // namespace platform::console
