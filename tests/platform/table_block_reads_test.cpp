// A table's scan in blocks on several read threads: the records handed on,
// and a read that comes short, are what they are on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dbf/table.h"
#include "platform/error/error.h"
#include "platform/error/messages.h"
#include "support/testsupport.h"
#include "workarea_support.h"

namespace {

using platform::Value;
using platform::dbf::Table;
using wa_test::Row;

// Records of 1000 bytes: a block of 1 MB holds 1048 of them, and the table
// is a little under five blocks.
constexpr std::uint32_t kRecords = 5000;
constexpr std::size_t kLen = 1000;
constexpr std::uint32_t kPerBlock = (1 << 20) / kLen;

class TableBlockReads : public wa_test::AreaTest {
 protected:
  // The table anew (each case changes or cuts it).
  void MakeRegister() {
    std::vector<Row> rows;
    for (std::uint32_t i = 1; i <= kRecords; ++i)
      rows.push_back(Row{{Value(static_cast<int>(i)), Value("opis " + std::to_string(i * 7919 % 100003))}, false});
    wa_test::MakeTable(path(), {{"NR", 'N', 8, 0}, {"OPIS", 'C', 991, 0}}, rows);
  }
  std::string path() const { return Path("t.dbf"); }
  // The table made anew and opened; `bytes` (when given) gets its records
  // as the file holds them, read before the table holds the file.
  std::unique_ptr<Table> Open(int threads, std::string* bytes = nullptr) {
    MakeRegister();
    if (bytes) *bytes = testsupport::ReadFile(path());
    Table::OpenOptions options;
    options.exclusive = true;
    options.readThreads = threads;
    return Table::Open(path(), options);
  }
  // Cuts the file inside record `recno`, behind the open table's back.
  void CutInside(const Table& t, std::uint32_t recno) {
    std::filesystem::resize_file(path(), static_cast<std::uintmax_t>(t.HeaderLength()) + (recno - 1) * kLen + 300);
  }
};

// Every block comes in order with the records as the table shows them
// (pending deletion flags included); with keepLast the block handed on
// before stays as it was while the next ones are read.
TEST_F(TableBlockReads, BlocksOnSeveralThreadsAreTheBlocksOfOne) {
  for (int threads : {1, 2, 3, 4, 8}) {
    for (bool keepLast : {false, true}) {
      SCOPED_TRACE(std::to_string(threads) + (keepLast ? " threads, keeping the last block" : " threads"));
      std::string file;
      auto t = Open(threads, &file);
      ASSERT_TRUE(t);
      ASSERT_EQ(t->RecordLength(), static_cast<int>(kLen));
      std::string expected = file.substr(static_cast<std::size_t>(t->HeaderLength()), kRecords * kLen);
      for (std::uint32_t r : {1u, kPerBlock, kPerBlock + 1, 2 * kPerBlock + 5, kRecords}) {
        ASSERT_TRUE(t->Read(r));
        t->SetDeleted(true);
        expected[(r - 1) * kLen] = '*';
      }
      ASSERT_EQ(t->PendingDeletionFlags(), 5u);
      std::uint32_t next = 1;
      const char* previous = nullptr;
      std::string previousBytes;
      bool ended = false;
      t->ScanBlocks([&](std::uint32_t first, std::size_t n, const char* bytes) {
        ASSERT_FALSE(ended);
        if (keepLast && previous) {
          ASSERT_EQ(std::memcmp(previous, previousBytes.data(), previousBytes.size()), 0) << "before " << first;
        }
        ASSERT_EQ(first, next);
        if (n == 0) {
          ended = true;
          return;
        }
        // One block a call on one thread, as many as the threads on more.
        ASSERT_EQ(n, std::min<std::size_t>(static_cast<std::size_t>(threads) * kPerBlock, kRecords - first + 1));
        ASSERT_EQ(std::string(bytes, n * kLen), expected.substr((first - 1) * kLen, n * kLen)) << first;
        previous = bytes;
        previousBytes.assign(bytes, n * kLen);
        next += static_cast<std::uint32_t>(n);
      }, keepLast);
      EXPECT_TRUE(ended);
      EXPECT_EQ(next, kRecords + 1);
      t->Close();
    }
  }
}

// A file that ends inside the third block: the records of the two blocks
// before it are handed on, then the end, and the failure names the third
// block's first record, on any number of threads.
TEST_F(TableBlockReads, AScanThatComesShortFailsAtTheSameBlock) {
#ifdef _WIN32
  GTEST_SKIP() << "a file cut behind the back of the table that holds it: Windows refuses to change a file "
                  "another handle holds";
#endif
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    auto t = Open(threads);
    ASSERT_TRUE(t);
    CutInside(*t, 2 * kPerBlock + 400);
    wa_test::Failures failures;
    std::uint32_t next = 1;
    std::vector<std::uint32_t> ends;
    t->ScanBlocks([&](std::uint32_t first, std::size_t n, const char*) {
      EXPECT_EQ(first, next);
      if (n == 0) ends.push_back(first);
      next += static_cast<std::uint32_t>(n);
    }, true);
    EXPECT_EQ(ends, std::vector<std::uint32_t>{2 * kPerBlock + 1});
    EXPECT_EQ(failures.codes, std::vector<int>{platform::kErrRead});
    EXPECT_EQ(failures.descriptions,
              std::vector<std::string>{platform::Describe(platform::Msg::RecordsUnreadableFrom,
                                                              {std::to_string(2 * kPerBlock + 1)})});
    t->Close();
  }
}

}  // namespace
