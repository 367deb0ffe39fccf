/*
 * Numbers threads from an atomic counter at their first call; UIThreadId keeps its first caller's
 * number.
 */
#include "platform/thread/thread.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<int> next_id{1};
}
int CurrentThreadId() {
  thread_local int id = next_id.fetch_add(1);
  return id;
}
int UIThreadId() {
  static int ui = CurrentThreadId();
  return ui;
}
}  // namespace platform
