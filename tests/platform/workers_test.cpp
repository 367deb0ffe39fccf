// The threads that share out a job's parts: every part runs once whatever the
// threads and parts, a part's exception comes back on the calling thread, and
// a job started runs while the caller does something else.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/thread/workers.h"

namespace {

using platform::Workers;

TEST(Workers, EveryPartRunsOnceAndRangesCoverEveryItem) {
  for (int threads : {1, 2, 5}) {
    Workers workers(threads);
    EXPECT_EQ(workers.Threads(), threads);
    for (std::size_t parts : {0, 1, 3, 64}) {
      std::vector<std::atomic<int>> runs(parts);
      for (int round = 0; round < 3; ++round) workers.Run(parts, [&](std::size_t p) { ++runs[p]; });
      for (std::size_t p = 0; p < parts; ++p)
        EXPECT_EQ(runs[p].load(), 3) << threads << " threads, part " << p << " of " << parts;
    }
  }
  // Ranges follow one another from 0 to n, none longer than another by more than one.
  for (std::size_t n : {0, 1, 7, 100})
    for (std::size_t ranges : {1, 3, 8, 150}) {
      EXPECT_EQ(Workers::RangeBegin(n, ranges, 0), 0u);
      EXPECT_EQ(Workers::RangeBegin(n, ranges, ranges), n);
      for (std::size_t p = 0; p < ranges; ++p) {
        const std::size_t size = Workers::RangeBegin(n, ranges, p + 1) - Workers::RangeBegin(n, ranges, p);
        EXPECT_TRUE(size == n / ranges || size == n / ranges + 1) << n << " in " << ranges << ", range " << p;
      }
    }
}

TEST(Workers, APartsExceptionIsThrownOnTheCallingThreadAfterEveryPartRan) {
  for (int threads : {1, 4}) {
    Workers workers(threads);
    std::atomic<int> ran{0};
    EXPECT_THROW(workers.Run(40,
                             [&](std::size_t p) {
                               ++ran;
                               if (p % 7 == 3) throw std::runtime_error("part");
                             }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 40) << threads << " threads";
    // The workers take the next job as before.
    ran = 0;
    workers.Run(10, [&](std::size_t) { ++ran; });
    EXPECT_EQ(ran.load(), 10);
  }
}

TEST(Workers, AStartedJobRunsWhileTheCallerWorks) {
  Workers workers(3);
  std::atomic<bool> callerDone{false};
  std::atomic<int> sawCallerWorking{0};
  std::vector<int> out(8, 0);
  workers.Start(out.size(), [&](std::size_t p) {
    // The helpers run their parts before the caller waits; the caller's
    // own share runs in Wait, after its work.
    if (!callerDone) ++sawCallerWorking;
    out[p] = static_cast<int>(p) + 1;
  });
  for (int i = 0; i < 200 && sawCallerWorking == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  callerDone = true;
  workers.Wait();
  EXPECT_GT(sawCallerWorking.load(), 0);
  for (std::size_t p = 0; p < out.size(); ++p) EXPECT_EQ(out[p], static_cast<int>(p) + 1);
  // Without helpers Start runs the job itself.
  Workers alone(1);
  int runs = 0;
  alone.Start(5, [&](std::size_t) { ++runs; });
  EXPECT_EQ(runs, 5);
  alone.Wait();
}

}  // namespace
