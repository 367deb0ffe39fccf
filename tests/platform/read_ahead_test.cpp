// Records read ahead for a walk along an index order: what the walk sees and
// what the file holds afterwards are what they are without the read-ahead
// (the same walk over a table open for shared use, which reads every record
// from the file), whatever is written during the walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/dbf/table.h"
#include "platform/settings/settings.h"
#include "platform/workarea/eval_in_area.h"
#include "platform/workarea/workarea.h"
#include "support/testsupport.h"
#include "workarea_support.h"

namespace {

using platform::Value;
using wa_test::Row;

constexpr int kRecords = 3000;

class ReadAhead : public wa_test::AreaTest {
 protected:
  // Records numbered 1..kRecords whose keys put them in a shuffled order;
  // some flagged for deletion. Long records, so that the window of records
  // read in record order holds only a part of the table.
  void MakeRegister(const std::string& path) {
    std::vector<int> keys(kRecords);
    std::iota(keys.begin(), keys.end(), 1);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(5));
    std::vector<Row> rows;
    for (int i = 0; i < kRecords; ++i)
      rows.push_back(Row{{Value(keys[static_cast<std::size_t>(i)]), Value(std::string("-")), Value(i + 1),
                          Value("opis " + std::to_string(i + 1))},
                         i % 97 == 0});
    wa_test::MakeTable(path, {{"KLUCZ", 'N', 8, 0}, {"Z", 'C', 1, 0}, {"NR", 'N', 8, 0}, {"OPIS", 'C', 250, 0}},
                       rows);
  }

  // Walks the table along the key order, marking records and stepping back
  // and forth as the register scan does; answers what it read.
  std::vector<std::string> WalkAndMark(const std::string& table, bool exclusive) {
    platform::Set(platform::kSetExclusive, exclusive);
    platform::Set(platform::kSetDeleted, true);
    EXPECT_TRUE(platform::DbUseArea(table, "r"));
    platform::OrdCreate(Path("klucz.ntx"), "klucz", "klucz");
    std::vector<std::string> seen;
    int step = 0;
    for (platform::DbGoTop(); !platform::Eof(); platform::DbSkip(1), ++step) {
      seen.push_back(platform::Var2Char(platform::FieldGet("r", "nr")) + platform::FieldGet("r", "z").text());
      if (step % 7 == 3) {
        // Marks this record and the one before, then goes on.
        platform::FieldPut("r", "z", std::string("M"));
        platform::DbSkip(-1);
        seen.push_back("back " + platform::Var2Char(platform::FieldGet("r", "nr")) + platform::FieldGet("r", "z").text());
        platform::FieldPut("r", "z", std::string("B"));
        platform::DbSkip(1);
        seen.push_back("on " + platform::Var2Char(platform::FieldGet("r", "nr")) + platform::FieldGet("r", "z").text());
      }
      if (step % 500 == 250) platform::DbDelete();
    }
    // A second walk sees the marks and the deletions.
    for (platform::DbGoTop(); !platform::Eof(); platform::DbSkip(1))
      seen.push_back(platform::Var2Char(platform::FieldGet("r", "nr")) + platform::FieldGet("r", "z").text());
    platform::DbCloseArea();
    return seen;
  }
};

TEST_F(ReadAhead, AWalkAlongAnOrderSeesAndLeavesWhatItWouldWithoutIt) {
  const std::string exclusive = Path("excl.dbf"), shared = Path("shared.dbf");
  MakeRegister(exclusive);
  MakeRegister(shared);
  std::vector<std::string> withStore = WalkAndMark(exclusive, true);
  std::vector<std::string> fromFile = WalkAndMark(shared, false);
  ASSERT_EQ(withStore.size(), fromFile.size());
  EXPECT_EQ(withStore, fromFile);
  // The last-update date may differ by a day at midnight; the records may not.
  std::string a = testsupport::ReadFile(exclusive), b = testsupport::ReadFile(shared);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a.substr(4), b.substr(4));
}

TEST_F(ReadAhead, TheStoreFollowsEveryChange) {
  const std::string path = Path("t.dbf");
  MakeRegister(path);
  auto t = platform::dbf::Table::Open(path, true);
  ASSERT_TRUE(t);
  const int z = t->FieldIndex("z"), nr = t->FieldIndex("nr");
  // Records changed in the sequential window before the read-ahead...
  for (std::uint32_t r = 1; r <= 10; ++r) {
    ASSERT_TRUE(t->Read(r));
    ASSERT_TRUE(t->Put(z, Value(std::string("W"))));
  }
  std::vector<std::uint32_t> wanted = {9, 3000, 5, 1500, 1501, 7, 5, 2999, 1};
  t->ReadAhead(wanted.data(), wanted.size());
  for (std::uint32_t r : wanted) ASSERT_TRUE(t->ReadAheadHolds(r)) << r;
  EXPECT_FALSE(t->ReadAheadHolds(2));
  // ...are seen in the store, and a change in the store is seen on the next read.
  for (std::uint32_t r : {9u, 1u, 5u}) {
    ASSERT_TRUE(t->Read(r));
    EXPECT_EQ(t->Get(z).text(), "W") << r;
    EXPECT_EQ(t->Get(nr).number(), r);
  }
  ASSERT_TRUE(t->Read(1500));
  ASSERT_TRUE(t->Put(z, Value(std::string("A"))));
  ASSERT_TRUE(t->Read(1501));
  ASSERT_TRUE(t->Read(1500));
  EXPECT_EQ(t->Get(z).text(), "A");
  // A record read in order next to one in the store: the window and the
  // store agree.
  ASSERT_TRUE(t->Read(2998));
  ASSERT_TRUE(t->Read(2999));
  ASSERT_TRUE(t->Put(z, Value(std::string("B"))));
  ASSERT_TRUE(t->Read(3000));
  ASSERT_TRUE(t->Read(2999));
  EXPECT_EQ(t->Get(z).text(), "B");
  // Once the window has moved on, the store still has the changes made in it.
  ASSERT_TRUE(t->Read(2000));
  ASSERT_TRUE(t->Read(2001));
  for (std::uint32_t r : {7u, 9u, 5u}) {
    ASSERT_TRUE(t->Read(r));
    EXPECT_EQ(t->Get(z).text(), "W") << r;
  }
  t->Close();

  auto again = platform::dbf::Table::Open(path, false);
  ASSERT_TRUE(again);
  for (std::uint32_t r = 1; r <= kRecords; ++r) {
    ASSERT_TRUE(again->Read(r));
    const std::string want = r <= 10 ? "W" : r == 1500 ? "A" : r == 2999 ? "B" : "-";
    ASSERT_EQ(again->Get(z).text(), want) << r;
  }
}

}  // namespace
