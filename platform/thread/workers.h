// A few threads that share out the parts of one job at a time.
//
// The calling thread hands a job of numbered parts to Run, takes parts itself
// like the helpers and returns once every part has run. The helpers live as
// long as the object: made for one piece of work (one order's keys), so that
// no thread outlives it or is left behind in a forked child.
//
// A part must not call the error handler, the file layer or the console:
// those belong to the calling thread. An exception thrown by a part is thrown
// again by Run on the calling thread (the first one, when several throw),
// after every part has been given out.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class Workers {
 public:
  // threads: how many threads work on a job, the calling thread included;
  // below 2 every part runs on the calling thread.
  explicit Workers(int threads);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  int Threads() const { return static_cast<int>(helpers_.size()) + 1; }

  // Runs part(i) for every i in [0, parts).
  void Run(std::size_t parts, const std::function<void(std::size_t)>& part);
  // The same in two halves: Start gives the parts to the helpers and returns
  // at once, so that the calling thread can do something else meanwhile;
  // Wait takes the parts still left and returns once every part has run.
  // Without helpers Start runs every part itself. A job started is waited
  // for before the next is started (Start and Run wait for it themselves).
  void Start(std::size_t parts, std::function<void(std::size_t)> part);
  void Wait();

  // The threads for a job of `items` items, each thread given `minPerThread`
  // of them at least: at most `most`, and one when there are too few.
  static int ThreadsFor(std::size_t items, std::size_t minPerThread, int most) {
    return static_cast<int>(std::max<std::size_t>(
        1, std::min<std::size_t>(static_cast<std::size_t>(std::max(most, 1)), items / minPerThread)));
  }

  // How many ranges to cut a job's items into: more than the threads, so
  // that a thread the host holds back leaves its share to the others.
  std::size_t Ranges() const { return static_cast<std::size_t>(Threads()) * kRangesPerThread; }

  // The bounds of range p of `ranges` even ranges over [0, n).
  static std::size_t RangeBegin(std::size_t n, std::size_t ranges, std::size_t p) {
    return n / ranges * p + std::min(p, n % ranges);
  }

  // Runs fn(p, begin, end) for every range p of `ranges` even ranges over
  // [0, n): as parts of one job of the workers when there are workers and
  // several ranges, else one after another on the calling thread.
  template <class Fn>
  static void EachRange(Workers* workers, std::size_t ranges, std::size_t n, const Fn& fn) {
    auto range = [&](std::size_t p) { fn(p, RangeBegin(n, ranges, p), RangeBegin(n, ranges, p + 1)); };
    if (workers && ranges > 1) {
      workers->Run(ranges, range);
      return;
    }
    for (std::size_t p = 0; p < ranges; ++p) range(p);
  }

 private:
  static constexpr std::size_t kRangesPerThread = 4;

  void Help();
  // Takes and runs parts of the current job until none is left.
  void TakeParts(std::unique_lock<std::mutex>& lock);

  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::function<void(std::size_t)> jobFn_;
  const std::function<void(std::size_t)>* part_ = nullptr;
  std::size_t parts_ = 0, next_ = 0, finished_ = 0;
  unsigned long long job_ = 0;
  bool stop_ = false;
  bool started_ = false;
  std::exception_ptr failure_;
};

}  // namespace platform
