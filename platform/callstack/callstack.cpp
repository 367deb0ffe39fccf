#include "platform/callstack/callstack.h"

#include <vector>

namespace platform {

namespace {
struct Frame {
  const char* name;
  int line;
};
std::vector<Frame>& Stack() {
  thread_local std::vector<Frame> s;
  return s;
}
}  // namespace

ProcFrame::ProcFrame(const char* name, Here self) { Stack().push_back({name, self.line}); }
ProcFrame::ProcFrame(const char* name, CalledFrom caller, Here self) {
  AtLine(caller.here);
  Stack().push_back({name, self.line});
}
ProcFrame::~ProcFrame() { Stack().pop_back(); }

void AtLine(Here here) {
  if (!Stack().empty()) Stack().back().line = here.line;
}

std::string ProcName(int level) {
  auto& s = Stack();
  if (level < 0 || level >= static_cast<int>(s.size())) return {};
  return s[s.size() - 1 - level].name;
}

int ProcLine(int level) {
  auto& s = Stack();
  if (level < 0 || level >= static_cast<int>(s.size())) return 0;
  return s[s.size() - 1 - level].line;
}

int ProcDepth() { return static_cast<int>(Stack().size()); }

}  // namespace platform
