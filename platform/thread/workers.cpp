/*
 * Runs one job's parts on the helpers and the calling thread. Start publishes the job under the
 * mutex and wakes the helpers; they and Wait then draw part numbers through TakeParts until none
 * is left. The mutex guards the job's state but is released while a part runs.
 */
#include "platform/thread/workers.h"

#include <algorithm>

namespace platform {

Workers::Workers(int threads) {
  for (int i = 1; i < threads; ++i) helpers_.emplace_back([this] { Help(); });
}

Workers::~Workers() {
  // A job started is finished first: its parts use what its caller holds.
  try {
    Wait();
  } catch (...) {
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so a helper about to sleep cannot miss it.
    stop_ = true;
  }
  work_.notify_all();
  for (auto& t : helpers_) t.join();
}

void Workers::Run(std::size_t parts, const std::function<void(std::size_t)>& part) {
  Start(parts, part);
  Wait();
}

void Workers::Start(std::size_t parts, std::function<void(std::size_t)> part) {
  Wait();
  if (parts == 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  jobFn_ = std::move(part);
  part_ = &jobFn_;
  parts_ = parts;
  next_ = 0;
  finished_ = 0;
  failure_ = nullptr;
  ++job_;
  started_ = true;
  if (helpers_.empty()) {
    TakeParts(lock);
    return;
  }
  work_.notify_all();
}

void Workers::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!started_) return;
  TakeParts(lock);
  done_.wait(lock, [this] { return finished_ == parts_; });
  started_ = false;
  // Every part has finished, so no thread still uses the function, and what it captured can be
  // released.
  part_ = nullptr;
  std::function<void(std::size_t)>().swap(jobFn_);
  if (failure_) {
    std::exception_ptr failure = failure_;
    failure_ = nullptr;
    lock.unlock();
    std::rethrow_exception(failure);
  }
}

void Workers::TakeParts(std::unique_lock<std::mutex>& lock) {
  while (part_ && next_ < parts_) {
    const std::size_t i = next_++;
    const auto* part = part_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      (*part)(i);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure && !failure_) failure_ = failure;
    // Failed parts count too; otherwise Wait would never wake.
    if (++finished_ == parts_) done_.notify_all();
  }
}

void Workers::Help() {
  std::unique_lock<std::mutex> lock(mutex_);
  unsigned long long seen = 0;
  for (;;) {
    // The job number keeps a helper asleep until a job it has not yet joined has parts left.
    work_.wait(lock, [&] { return stop_ || (job_ != seen && part_ && next_ < parts_); });
    if (stop_) return;
    seen = job_;
    TakeParts(lock);
  }
}

}  // namespace platform
