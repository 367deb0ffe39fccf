#include "platform/callstack/callstack.h"

#include <vector>

namespace platform {

namespace {
struct Frame {
  const char* name;
  int line;
  int steps = 0;  // open StepAt scopes holding the line
};
std::vector<Frame>& Stack() {
  thread_local std::vector<Frame> s;
  return s;
}
}  // namespace

ProcFrame::ProcFrame(const char* name, Here self) { Stack().push_back({name, self.line, 0}); }
ProcFrame::ProcFrame(const char* name, CalledFrom caller, Here self) {
  AtLine(caller.here);
  Stack().push_back({name, self.line, 0});
}
ProcFrame::~ProcFrame() { Stack().pop_back(); }

StepAt::StepAt(Here step) : frame_(Stack().size()) {
  AtLine(step);
  if (frame_ > 0) ++Stack()[frame_ - 1].steps;
}

StepAt::~StepAt() {
  auto& s = Stack();
  if (frame_ > 0 && frame_ <= s.size()) --s[frame_ - 1].steps;
}

void AtLine(Here here) {
  auto& s = Stack();
  if (!s.empty() && s.back().steps == 0) s.back().line = here.line;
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
