// A read of several positioned runs in one call: each run gives what a
// single read of it gives, on any number of threads, and a run that fails
// fails as its single read would.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/fs/vfs.h"
#include "support/forwarding_vfs.h"
#include "support/testsupport.h"

namespace {

using platform::fs::ReadRun;
using vfstest::ForwardingVfs;
using vfstest::Op;
using vfstest::ScopedVfs;

constexpr std::size_t kMb = 1 << 20;
// Not a multiple of anything the runs use, so that the last run ends short.
constexpr std::size_t kFileBytes = 3 * kMb + 1234;

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

class ReadRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = Pattern(kFileBytes);
    testsupport::WriteFile(path(), bytes_);
  }
  std::string path() const { return (dir_ / "runs.bin").string(); }

  testsupport::TempDir dir_;
  std::string bytes_;
};

struct Case {
  const char* what;
  std::vector<std::pair<std::int64_t, std::size_t>> runs;  // offset, length
  int threads;
};

std::vector<Case> Cases() {
  const auto end = static_cast<std::int64_t>(kFileBytes);
  std::vector<Case> cases = {
      {"blocks over the whole file, the last one short", {{0, kMb}, {kMb, kMb}, {2 * kMb, kMb}, {3 * kMb, kMb}}, 4},
      {"the same on one thread", {{0, kMb}, {kMb, kMb}, {2 * kMb, kMb}, {3 * kMb, kMb}}, 1},
      {"a run ending exactly at the end", {{end - static_cast<std::int64_t>(kMb), kMb}, {0, kMb}}, 2},
      {"a run past the end between two others", {{0, kMb}, {end + 10, 500}, {kMb, kMb}}, 3},
      {"a run starting at the end", {{kMb, 2 * kMb}, {end, kMb}}, 2},
      {"zero-length runs among others", {{0, 0}, {kMb, kMb}, {end, 0}, {2 * kMb, 0}, {5, kMb}, {end + 7, 0}}, 3},
      {"runs in reverse order", {{2 * kMb, kMb}, {kMb, kMb}, {0, kMb}}, 4},
      {"more threads than runs", {{100, 700000}, {900000, 700000}}, 16},
      {"too few bytes for threads", {{0, 4000}, {8000, 4000}, {end - 100, 100}}, 4},
  };
  // Many short runs, some overlapping, on many threads.
  Case many{"many short runs on many threads", {}, 8};
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i)
    many.runs.emplace_back(static_cast<std::int64_t>(random() % (kFileBytes - 20000)), 1 + random() % 20000);
  cases.push_back(many);
  return cases;
}

// Each run up to the first one not read whole gives the bytes and the count
// of its single read; the answer says whether all were whole.
TEST_F(ReadRuns, EachRunGivesWhatItsSingleReadGives) {
  int code = 0;
  auto file = platform::fs::HostVfs().Open(path(), platform::fs::OpenMode::Read, platform::fs::Lock::None, &code);
  ASSERT_TRUE(file) << code;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> buffers;
    std::vector<ReadRun> runs;
    for (const auto& [offset, n] : c.runs) buffers.emplace_back(n, '\xEE');
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      ReadRun r;
      r.offset = c.runs[i].first;
      r.n = c.runs[i].second;
      r.buf = buffers[i].data();
      runs.push_back(r);
    }
    const bool whole = file->ReadRuns(runs.data(), runs.size(), c.threads);
    bool allWhole = true;
    for (std::size_t i = 0; i < runs.size() && allWhole; ++i) {
      SCOPED_TRACE("run " + std::to_string(i));
      std::string single(runs[i].n, '\0');
      int singleCode = 0;
      const long long got = file->ReadAt(runs[i].offset, single.data(), runs[i].n, &singleCode);
      ASSERT_EQ(runs[i].got, got);
      EXPECT_EQ(runs[i].osCode, 0);
      const auto g = static_cast<std::size_t>(got);
      ASSERT_EQ(std::memcmp(buffers[i].data(), single.data(), g), 0);
      // Nothing is written past what was read.
      EXPECT_EQ(buffers[i].find_first_not_of('\xEE', g), std::string::npos);
      allWhole = got == static_cast<long long>(runs[i].n);
    }
    EXPECT_EQ(whole, allWhole);
  }
}

// Refuses the given read (counted from 1) with a read fault and counts the reads.
class RefusingNthRead : public ForwardingVfs {
 public:
  RefusingNthRead(Vfs& inner, int nth) : ForwardingVfs(inner), nth_(nth) {}
  int Before(Op op, const std::string&) override {
    if (op != Op::Read) return 0;
    return ++reads == nth_ ? platform::kOsReadFault : 0;
  }
  int reads = 0;

 private:
  int nth_;
};

// Through a back end that only reads one run at a time, a failed run is the
// single read's failure: the runs before it are whole, no run after it is
// read, and the file's last OS code is the read's.
TEST_F(ReadRuns, AFailedRunFailsAsItsSingleRead) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    RefusingNthRead refusing(platform::fs::CurrentVfs(), 3);
    ScopedVfs installed(refusing);
    int code = 0;
    auto file = platform::fs::OsFile::Open(path(), false, platform::fs::Lock::Shared, &code);
    ASSERT_TRUE(file.IsOpen()) << code;
    std::vector<std::string> buffers(4, std::string(kMb, '\0'));
    std::vector<ReadRun> runs(4);
    for (std::size_t i = 0; i < runs.size(); ++i) {
      runs[i].offset = static_cast<std::int64_t>(i * kMb / 2);
      runs[i].n = kMb;
      runs[i].buf = buffers[i].data();
    }
    EXPECT_FALSE(file.ReadRuns(runs.data(), runs.size(), threads));
    EXPECT_EQ(refusing.reads, 3);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(runs[i].got, static_cast<long long>(kMb));
      EXPECT_EQ(buffers[i], bytes_.substr(runs[i].offset, kMb));
    }
    EXPECT_EQ(runs[2].got, -1);
    EXPECT_EQ(runs[2].osCode, platform::kOsReadFault);
    EXPECT_EQ(file.LastOsCode(), platform::kOsReadFault);
  }
}

}  // namespace
