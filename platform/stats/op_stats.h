// Timing of the platform's heavier operations, for whoever measures them (a
// benchmark): an observer set from outside is told, after each timed
// operation, the operation's name (the platform call's, e.g. "OrdCreate")
// and the wall-clock seconds it took. Without an observer nothing is timed.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace platform {

using OpObserver = std::function<void(std::string_view operation, double seconds)>;

// Sets the observer (an empty one: none) and returns the one it replaces.
OpObserver SetOpObserver(OpObserver observer);
bool OpObserved();
void OpReport(std::string_view operation, double seconds);

// Times the operation of its scope when an observer is set.
class OpTimer {
 public:
  explicit OpTimer(std::string_view operation) : operation_(operation), observed_(OpObserved()) {
    if (observed_) start_ = std::chrono::steady_clock::now();
  }
  ~OpTimer() {
    if (observed_) OpReport(operation_, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
  }
  OpTimer(const OpTimer&) = delete;
  OpTimer& operator=(const OpTimer&) = delete;

 private:
  std::string_view operation_;
  bool observed_;
  std::chrono::steady_clock::time_point start_{};
};

}  // namespace platform
