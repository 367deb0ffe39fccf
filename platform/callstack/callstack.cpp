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
// The innermost frame (null when none), kept as frames come and go: every
// platform operation records its line there, without the set-up check of the
// thread's stack.
constinit thread_local Frame* innermost = nullptr;
void Push(Frame f) {
  auto& s = Stack();
  s.push_back(f);
  innermost = &s.back();
}
}  // namespace

ProcFrame::ProcFrame(const char* name, Here self) { Push({name, self.line, 0}); }
ProcFrame::ProcFrame(const char* name, CalledFrom caller, Here self) {
  AtLine(caller.here);
  Push({name, self.line, 0});
}
ProcFrame::~ProcFrame() {
  auto& s = Stack();
  s.pop_back();
  innermost = s.empty() ? nullptr : &s.back();
}

StepAt::StepAt(Here step) : frame_(Stack().size()) {
  AtLine(step);
  if (frame_ > 0) ++Stack()[frame_ - 1].steps;
}

StepAt::~StepAt() {
  auto& s = Stack();
  if (frame_ > 0 && frame_ <= s.size()) --s[frame_ - 1].steps;
}

void AtLine(Here here) {
  if (innermost && innermost->steps == 0) innermost->line = here.line;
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
