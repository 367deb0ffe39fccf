// The call stack of the system's routines, for ProcName/ProcLine.
//
// Each routine of the system opens a frame with its name:
//     void main() { ROUTINE("MAIN"); ... }
// The platform's and the library's operations take a trailing `Here` argument
// that defaults to their caller's source line, and record it in the innermost
// frame, so the stack always knows the line each routine is executing.
#pragma once

#include <cstddef>
#include <source_location>
#include <string>

namespace platform {

struct Here {
  int line;
  Here(std::source_location l = std::source_location::current()) : line(static_cast<int>(l.line())) {}
};

// The line in the caller from which a routine was called, when the routine
// takes it as an argument.
struct CalledFrom {
  Here here;
};

class ProcFrame {
 public:
  explicit ProcFrame(const char* name, Here self = {});
  // Also records the caller's line in the caller's frame.
  ProcFrame(const char* name, CalledFrom caller, Here self = {});
  ~ProcFrame();
  ProcFrame(const ProcFrame&) = delete;
  ProcFrame& operator=(const ProcFrame&) = delete;
};

// A step of a routine carried out by a helper of its own (which opens no
// frame): while the step runs, the routine's frame shows the line of the step,
// and the helper's own calls do not move it.
//     double RegisterPass(..., Here here = {}) { StepAt step(here); ... }
class StepAt {
 public:
  explicit StepAt(Here step);
  ~StepAt();
  StepAt(const StepAt&) = delete;
  StepAt& operator=(const StepAt&) = delete;

 private:
  std::size_t frame_;
};

// Records the caller's line in the innermost frame (unless a step holds it).
void AtLine(Here here);

// Level 0 is the innermost routine. An empty name beyond the outermost level.
std::string ProcName(int level = 0);
int ProcLine(int level = 0);
int ProcDepth();

}  // namespace platform

#define WIRDAN_CAT2(a, b) a##b
#define WIRDAN_CAT(a, b) WIRDAN_CAT2(a, b)
#define ROUTINE(name) ::platform::ProcFrame WIRDAN_CAT(proc_frame_, __LINE__)(name)
