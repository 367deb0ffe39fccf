// A read-ahead of many records in a shuffled order (as a long walk along an
// order asks for): every record asked for is in the store with its own bytes,
// whatever the order, repeats and numbers past the end in the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/dbf/table.h"
#include "support/testsupport.h"
#include "workarea_support.h"

namespace {

using platform::Value;
using wa_test::Row;

class ReadAheadMany : public wa_test::AreaTest {};

TEST_F(ReadAheadMany, EveryRecordAskedForIsHeldWithItsBytes) {
  constexpr int kRecords = 40000;
  const std::string path = Path("t.dbf");
  std::vector<Row> rows;
  for (int i = 0; i < kRecords; ++i) rows.push_back(Row{{Value(i + 1), Value("opis " + std::to_string(i + 1))}, false});
  wa_test::MakeTable(path, {{"NR", 'N', 8, 0}, {"OPIS", 'C', 20, 0}}, rows);
  auto t = platform::dbf::Table::Open(path, true);
  ASSERT_TRUE(t);
  const int nr = t->FieldIndex("nr"), opis = t->FieldIndex("opis");

  std::vector<std::uint32_t> all(kRecords);
  std::iota(all.begin(), all.end(), 1u);
  std::shuffle(all.begin(), all.end(), std::mt19937(3));
  // Every third record, some twice, and numbers the table does not have.
  std::vector<std::uint32_t> wanted;
  for (std::size_t i = 0; i < all.size(); i += 3) {
    wanted.push_back(all[i]);
    if (i % 33 == 0) wanted.push_back(all[i]);
    if (i % 999 == 0) wanted.push_back(kRecords + 1 + static_cast<std::uint32_t>(i));
  }
  t->ReadAhead(wanted.data(), wanted.size());
  for (std::uint32_t r : wanted) {
    if (r > kRecords) continue;
    ASSERT_TRUE(t->ReadAheadHolds(r)) << r;
    ASSERT_TRUE(t->Read(r));
    ASSERT_EQ(t->Get(nr).number(), r);
    ASSERT_EQ(platform::RTrim(t->Get(opis).text()), "opis " + std::to_string(r));
  }
  EXPECT_FALSE(t->ReadAheadHolds(all[1]));
  t->Close();
}

}  // namespace
