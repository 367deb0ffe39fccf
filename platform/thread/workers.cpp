#include "platform/thread/workers.h"

#include <algorithm>

namespace platform {

Workers::Workers(int threads) {
  for (int i = 1; i < threads; ++i) helpers_.emplace_back([this] { Help(); });
}

Workers::~Workers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (auto& t : helpers_) t.join();
}

void Workers::Run(std::size_t parts, const std::function<void(std::size_t)>& part) {
  if (parts == 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  part_ = &part;
  parts_ = parts;
  next_ = 0;
  finished_ = 0;
  failure_ = nullptr;
  ++job_;
  if (!helpers_.empty()) work_.notify_all();
  TakeParts(lock);
  done_.wait(lock, [this] { return finished_ == parts_; });
  part_ = nullptr;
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
    if (++finished_ == parts_) done_.notify_all();
  }
}

void Workers::Help() {
  std::unique_lock<std::mutex> lock(mutex_);
  unsigned long long seen = 0;
  for (;;) {
    work_.wait(lock, [&] { return stop_ || (job_ != seen && part_ && next_ < parts_); });
    if (stop_) return;
    seen = job_;
    TakeParts(lock);
  }
}

}  // namespace platform
