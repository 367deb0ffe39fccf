/*
 * Holds one process-wide observer and forwards reports to it; while it is empty, reports do
 * nothing.
 */
#include "platform/stats/op_stats.h"

#include <utility>

namespace platform {

namespace {
OpObserver& Observer() {
  static OpObserver observer;
  return observer;
}
}  // namespace

// Handing back the replaced observer lets a caller restore it afterwards.
OpObserver SetOpObserver(OpObserver observer) { return std::exchange(Observer(), std::move(observer)); }

bool OpObserved() { return static_cast<bool>(Observer()); }

void OpReport(std::string_view operation, double seconds) {
  if (const OpObserver& observer = Observer()) observer(operation, seconds);
}

}  // namespace platform
