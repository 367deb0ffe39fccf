// The record cache on a real file: what it shows is what was last written to
// each record, it writes only at its write points and everything at a flush,
// it serves reads in record order and along an order from its stores, it
// writes appended records in order, and a write that fails loses nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "support/forwarding_vfs.h"
#include "platform/dbf/record_cache.h"
#include "platform/text/cp852.h"
#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "support/testsupport.h"

namespace {

using platform::dbf::RecordCache;
namespace fs = platform::fs;

// The bytes before the records: the cache never reads or writes them.
const std::string kHead(32, 'H');
constexpr char kEndOfFile = 0x1A;

// Record n with a mark: the deletion flag, the number in eight digits, the
// mark, filler up to the length.
std::string Rec(std::uint32_t n, char mark, std::size_t length) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08u", static_cast<unsigned>(n));
  std::string r = std::string(" ") + digits + mark;
  r.resize(length, '.');
  return r;
}

// A file of records and the records as they should be, side by side.
class RecordCacheTest : public ::testing::Test {
 public:  // the cases below drive it
  void Make(std::uint32_t records, std::size_t length) {
    length_ = length;
    model_.assign(1, std::string());  // record numbers from 1
    for (std::uint32_t n = 1; n <= records; ++n) model_.push_back(Rec(n, '-', length));
    onFile_ = records;
    testsupport::WriteFile(path_, Image());
    original_ = Image();
  }
  // Opens the file and gives it to the cache.
  void Attach(bool exclusive) {
    int os = 0;
    file_ = fs::OsFile::Open(path_, true, fs::Lock::None, &os);
    ASSERT_TRUE(file_.IsOpen()) << os;
    cache_.Attach(file_, static_cast<std::int64_t>(kHead.size()), onFile_, exclusive, std::string(length_, ' '));
  }
  // What the file must hold once everything is written.
  std::string Image() const {
    std::string image = kHead;
    for (std::size_t n = 1; n < model_.size(); ++n) image += model_[n];
    return image + kEndOfFile;
  }
  std::string OnDisk() const { return testsupport::ReadFile(path_); }

  // Loads the record and checks it against what was last written to it.
  void Load(std::uint32_t n) {
    ASSERT_TRUE(cache_.Load(n)) << n << ": " << cache_.LastFailure().description;
    ASSERT_EQ(cache_.Current(), n);
    ASSERT_EQ(std::string(cache_.Record(), length_), model_[n]) << n;
  }
  // Marks the current record, in the cache and in the model.
  void Change(char mark) {
    const std::uint32_t n = cache_.Current();
    ASSERT_NE(n, 0u);
    cache_.Change()[9] = mark;
    model_[n][9] = mark;
  }
  void Append(char mark) {
    ASSERT_TRUE(cache_.Append()) << cache_.LastFailure().description;
    model_.push_back(std::string(length_, ' '));
    ASSERT_EQ(cache_.Current(), model_.size() - 1);
    Change(mark);
  }
  void ReadAhead(const std::vector<std::uint32_t>& recnos) {
    ASSERT_TRUE(cache_.ReadAhead(recnos.data(), recnos.size())) << cache_.LastFailure().description;
  }
  void Flush() {
    ASSERT_TRUE(cache_.Flush()) << cache_.LastFailure().description;
    ASSERT_EQ(cache_.OnFile(), model_.size() - 1);
    ASSERT_EQ(OnDisk(), Image());
  }
  // Writes a mark into the file's records first to last behind the cache's back.
  void MarkOnDisk(std::uint32_t first, std::uint32_t last, char mark) {
    std::string records = OnDisk().substr(kHead.size() + (first - 1) * length_, (last - first + 1) * length_);
    for (std::size_t at = 9; at < records.size(); at += length_) records[at] = mark;
    int os = 0;
    fs::OsFile other = fs::OsFile::Open(path_, true, fs::Lock::None, &os);
    ASSERT_TRUE(other.IsOpen()) << os;
    ASSERT_TRUE(other.WriteAt(static_cast<std::int64_t>(kHead.size() + (first - 1) * length_), records.data(),
                              records.size()));
  }
  std::string Loaded(std::uint32_t n) {
    EXPECT_TRUE(cache_.Load(n)) << n;
    return std::string(cache_.Record(), length_);
  }

  testsupport::TempDir dir_;
  std::string path_ = (dir_ / "records.dat").string();
  std::size_t length_ = 0;
  std::uint32_t onFile_ = 0;
  std::vector<std::string> model_;
  std::string original_;
  fs::OsFile file_;
  RecordCache cache_;
};

// Records of 100 bytes: the window holds 2621 of them.
constexpr std::uint32_t kRecords = 6000;
constexpr std::size_t kLength = 100;
constexpr std::uint32_t kWindow = (1 << 18) / kLength;

TEST_F(RecordCacheTest, AReadAfterAWriteSeesTheWriteWhereverTheRecordIsHeld) {
  // Random loads (in record order now and then), changes, appends,
  // read-aheads of records an order would visit, and flushes; every load
  // shows what was last written to the record, and every flush leaves the
  // file as the records are.
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    Make(kRecords, kLength);
    Attach(exclusive);
    std::mt19937 random(exclusive ? 11 : 12);
    auto any = [&] { return static_cast<std::uint32_t>(random() % (model_.size() - 1)) + 1; };
    for (int step = 0; step < 4000; ++step) {
      const unsigned what = random() % 100;
      if (what < 40) {
        // On in record order from the current record, or anywhere.
        const std::uint32_t here = cache_.Current();
        Load(what < 25 && here != 0 && here < model_.size() - 1 ? here + 1 : any());
      } else if (what < 75) {
        if (cache_.Current() == 0) Load(any());
        Change(static_cast<char>('a' + random() % 26));
      } else if (what < 85) {
        Append(static_cast<char>('A' + random() % 26));
      } else if (what < 95) {
        std::vector<std::uint32_t> wanted;
        const std::uint32_t from = any();
        for (int k = 0; k < 50; ++k) wanted.push_back(std::min<std::uint32_t>(from + random() % 400, onFile_ + 3));
        ReadAhead(wanted);
        for (std::uint32_t r : wanted)
          if (r <= cache_.OnFile()) Load(r);
      } else {
        Flush();
      }
      if (HasFatalFailure()) return;
    }
    Flush();
    file_.Close();
  }
}

TEST_F(RecordCacheTest, ARecordAskedForTwiceInAReadAheadShowsItsLastChangeEitherTime) {
  // A walk that meets a record twice (a repeat in the list, as a step back
  // and on again does) changes it at each visit; every visit and every later
  // load sees the last change, and the flush writes it.
  Make(50, kLength);
  Attach(true);
  const std::vector<std::uint32_t> walk = {5, 9, 5, 7, 9, 5, 12};
  ReadAhead(walk);
  char mark = 'a';
  for (std::uint32_t r : walk) {
    Load(r);
    Change(mark++);
    if (HasFatalFailure()) return;
  }
  for (std::uint32_t r : {12u, 5u, 9u, 7u, 5u}) Load(r);
  Flush();
  file_.Close();
}

// What each write point takes to the file: before the flush the file holds
// the original records except those named; after it, every record.
struct FlushCase {
  const char* name;
  bool exclusive;
  std::function<void(RecordCacheTest&)> steps;
  std::vector<std::uint32_t> writtenBeforeFlush;
};

TEST_F(RecordCacheTest, NothingReachesTheFileBeforeAWritePointAndEverythingAfterAFlush) {
  const std::vector<FlushCase> cases = {
      {"changes inside the window stay there", true,
       [](RecordCacheTest& t) {
         for (std::uint32_t r = 1; r <= 20; ++r) {
           t.Load(r);
           if (r % 3 == 0) t.Change('w');
         }
         t.Load(5);
         t.Load(kWindow);
       },
       {}},
      {"appended records stay until the flush", true,
       [](RecordCacheTest& t) {
         t.Load(7);
         t.Append('x');
         t.Append('y');
         t.Load(kRecords + 1);
         t.Change('z');
         t.Load(3);
       },
       {}},
      {"a changed record held nowhere is written when it is left (shared use)", false,
       [](RecordCacheTest& t) {
         t.Load(1);
         t.Load(2);
         t.Change('s');
         t.Load(3);
         t.Change('t');  // still in the cache at the flush
       },
       {2}},
      {"a record read on its own is written when it is left", true,
       [](RecordCacheTest& t) {
         t.Load(5000);
         t.Change('o');
         t.Load(10);
       },
       {5000}},
      {"the window's changes are written when reading on moves it", true,
       [](RecordCacheTest& t) {
         t.Load(1);
         t.Change('m');
         for (std::uint32_t r = 2; r <= kWindow + 1; ++r) t.Load(r);
         t.Change('n');  // in the new window: stays
       },
       {1}},
      {"a record of the read-ahead store is written when it is left, and the store keeps it", true,
       [](RecordCacheTest& t) {
         t.ReadAhead({4000, 100, 5000});
         t.Load(4000);
         t.Change('r');
         t.Load(100);
         t.Load(5000);
         t.Load(4000);
       },
       {4000}},
      {"a read-ahead writes the changes of records on the file first, appends stay", true,
       [](RecordCacheTest& t) {
         t.Load(1);
         t.Load(2);
         t.Change('p');
         t.Append('q');
         t.Load(3);
         t.Change('u');
         t.ReadAhead({3000, 2});
         t.Load(2);
       },
       {2, 3}},
  };
  for (const FlushCase& c : cases) {
    SCOPED_TRACE(c.name);
    Make(kRecords, kLength);
    Attach(c.exclusive);
    c.steps(*this);
    if (HasFatalFailure()) return;
    // Before the flush: the original file with exactly the named records changed.
    std::string expected = original_;
    for (std::uint32_t r : c.writtenBeforeFlush) expected.replace(kHead.size() + (r - 1) * kLength, kLength, model_[r]);
    EXPECT_EQ(OnDisk(), expected);
    Flush();
    file_.Close();
  }
}

TEST_F(RecordCacheTest, ReadsInRecordOrderAndAlongAnOrderAreServedFromTheStores) {
  // Marks written into the file behind the cache's back show which reads
  // reached the file: a record served from the window or the read-ahead
  // store keeps its old bytes.
  std::vector<std::uint32_t> wanted(kRecords);
  std::iota(wanted.begin(), wanted.end(), 1u);
  std::shuffle(wanted.begin(), wanted.end(), std::mt19937(7));
  wanted.resize(4500);

  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    // In record order: the window from record 1 on.
    Make(kRecords, kLength);
    Attach(exclusive);
    Load(1);
    MarkOnDisk(2, kWindow + 1, 'D');
    for (std::uint32_t r = 2; r <= kWindow; ++r)
      ASSERT_EQ(Loaded(r)[9], exclusive ? '-' : 'D') << r;
    // Past the window's end the file is read again.
    EXPECT_EQ(Loaded(kWindow + 1)[9], 'D');
    // The current record asked for again: only a shared file is read again.
    MarkOnDisk(kWindow + 1, kWindow + 1, 'E');
    EXPECT_EQ(Loaded(kWindow + 1)[9], exclusive ? 'D' : 'E');
    file_.Close();

    // Along an order: the records asked for come from the store, in any order.
    Make(kRecords, kLength);
    Attach(exclusive);
    ReadAhead(wanted);
    std::vector<bool> isWanted(kRecords + 1, false);
    for (std::uint32_t r : wanted) isWanted[r] = true;
    MarkOnDisk(1, kRecords, 'D');
    for (std::uint32_t r : wanted) {
      ASSERT_EQ(cache_.Holds(r), exclusive) << r;
      ASSERT_EQ(Loaded(r)[9], exclusive ? '-' : 'D') << r;
    }
    const std::uint32_t other =
        static_cast<std::uint32_t>(std::find(isWanted.begin() + 1, isWanted.end(), false) - isWanted.begin());
    ASSERT_LE(other, kRecords);
    EXPECT_FALSE(cache_.Holds(other));
    EXPECT_EQ(Loaded(other)[9], 'D');
    file_.Close();
  }
}

TEST_F(RecordCacheTest, AppendedRecordsAreWrittenInTheOrderTheyWereAppended) {
  // Records of 1000 bytes: a block of appends is full after 1049 of them,
  // and the table flushes then, as it does before it appends more.
  constexpr std::size_t kLong = 1000;
  Make(10, kLong);
  Attach(true);
  int flushes = 0;
  for (std::uint32_t n = 1; n <= 2500; ++n) {
    if (cache_.AppendsFull()) {
      Flush();
      ++flushes;
    }
    Append(static_cast<char>('A' + n % 26));
    // The number too, so that a record out of its place shows.
    const std::string digits = Rec(10 + n, ' ', 9).substr(1, 8);
    std::copy(digits.begin(), digits.end(), cache_.Change() + 1);
    std::copy(digits.begin(), digits.end(), model_.back().begin() + 1);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(flushes, 2);
  EXPECT_EQ(cache_.Count(), 2510u);
  EXPECT_LT(cache_.OnFile(), cache_.Count());
  // Changed once more while held: one written already, one still held.
  Load(20);
  Change('!');
  Load(2500);
  Change('?');
  Load(12);
  Flush();  // the file against the records, byte for byte
  EXPECT_EQ(model_[20][9], '!');
}

// A file back end that refuses every write while told to.
class RefusedWrites : public vfstest::ForwardingVfs {
 public:
  using ForwardingVfs::ForwardingVfs;
  int Before(vfstest::Op op, const std::string&) override { return refusing && op == vfstest::Op::Write ? code : 0; }
  bool refusing = false;
  int code = 0;
};

struct FailedWriteCase {
  const char* name;
  bool exclusive;
  int osCode;
  // Changes made before the refused write.
  std::function<void(RecordCacheTest&)> before;
  // The call whose write is refused.
  std::function<bool(RecordCache&)> refused;
  const char* description;
  const char* operation;
};

TEST_F(RecordCacheTest, AFailedWriteLeavesEveryChangeInTheCache) {
  const std::vector<FailedWriteCase> cases = {
      {"a changed record left under shared use", false, 112,
       [](RecordCacheTest& t) {
         t.Load(5);
         t.Change('a');
       },
       [](RecordCache& c) { return c.Load(6); }, "Nie można zapisać rekordu 5", "DbCommit"},
      {"the window moved on", true, 5,
       [](RecordCacheTest& t) {
         for (std::uint32_t r = 1; r <= kWindow; ++r) t.Load(r);
         t.Change('b');
         t.Load(1);
         t.Change('c');
         t.Load(kWindow);
       },
       [](RecordCache& c) { return c.Load(kWindow + 1); }, "Nie można zapisać rekordów od 1", "DbCommit"},
      {"the appended records flushed", true, 112,
       [](RecordCacheTest& t) {
         t.Append('d');
         t.Append('e');
         t.Load(kRecords + 1);
         t.Change('f');
       },
       [](RecordCache& c) { return c.Flush(); }, "Nie można zapisać dopisanych rekordów", "DbAppend"},
      {"a read-ahead after a change", true, 5,
       [](RecordCacheTest& t) {
         t.Load(1);
         t.Load(2);
         t.Change('g');
       },
       [](RecordCache& c) {
         const std::uint32_t wanted[] = {100, 200};
         return c.ReadAhead(wanted, 2);
       },
       "Nie można zapisać rekordów od 1", "DbCommit"},
  };
  for (const FailedWriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    RefusedWrites vfs(fs::CurrentVfs());
    vfstest::ScopedVfs installed(vfs);
    Make(kRecords, kLength);
    Attach(c.exclusive);
    c.before(*this);
    if (HasFatalFailure()) return;
    vfs.refusing = true;
    vfs.code = c.osCode;
    EXPECT_FALSE(c.refused(cache_));
    EXPECT_EQ(cache_.LastFailure().genCode, platform::kErrWrite);
    EXPECT_EQ(cache_.LastFailure().osCode, c.osCode);
    EXPECT_EQ(platform::cp852::ToUtf8(cache_.LastFailure().description), c.description);
    EXPECT_STREQ(cache_.LastFailure().operation, c.operation);
    // Tried again, the write fails the same way; the current record and
    // the count stay as they were.
    const std::uint32_t current = cache_.Current();
    EXPECT_FALSE(cache_.Flush());
    ASSERT_NE(current, 0u);
    EXPECT_EQ(cache_.Current(), current);
    EXPECT_EQ(std::string(cache_.Record(), kLength), model_[current]);
    EXPECT_EQ(cache_.Count(), model_.size() - 1);
    // Once the file takes writes again, nothing was lost.
    vfs.refusing = false;
    for (std::uint32_t r : {1u, 2u, 5u, kWindow, kRecords}) Load(r);
    for (std::uint32_t r = kRecords + 1; r < model_.size(); ++r) Load(r);
    Flush();
    file_.Close();
  }
}

}  // namespace
