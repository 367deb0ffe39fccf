// Orders of a compound index read their keys only when they are first used:
// opening the table reads the tag list alone, an order nobody uses is never
// read, and an order whose keys turn out damaged when it is first used is
// reported and rebuilt from the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bytes/byte_order.h"
#include "platform/error/error.h"
#include "platform/workarea/workarea.h"
#include "support/testsupport.h"
#include "workarea_support.h"

namespace {

using namespace platform;

// Every record in the order once, keys ascending (numbers), equal keys by record number.
void ExpectNumericOrder(const std::string& order, const std::string& field) {
  SCOPED_TRACE(order);
  ASSERT_TRUE(OrdSetFocus(order));
  std::vector<std::uint32_t> seen;
  double prevKey = -1;
  std::uint32_t prevRec = 0;
  for (DbGoTop(); !Eof(); DbSkip()) {
    const double key = FieldGet(field).number();
    if (!seen.empty()) {
      ASSERT_TRUE(prevKey < key || (prevKey == key && prevRec < RecNo())) << "record " << RecNo();
    }
    prevKey = key;
    prevRec = RecNo();
    seen.push_back(RecNo());
  }
  EXPECT_EQ(seen.size(), LastRec());
}

class LazyOrders : public wa_test::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    ASSERT_TRUE(DbeLoad("FOXDBE") && DbeLoad("CDXDBE") && DbeBuild("FOXCDX", "FOXDBE", "CDXDBE"));
    DbeSetDefault("FOXCDX");
    std::vector<wa_test::Row> rows;
    for (int i = 1; i <= 2000; ++i) rows.push_back({{(i * 37) % 2000 + 1, (i * 11) % 97}});
    wa_test::MakeTable(Path("t.dbf"), {{"A", 'N', 8, 0}, {"B", 'N', 8, 0}}, rows);
    RebuildStructuralIndex(Path("t"), {{"a", "a"}, {"b", "b"}});
  }

  // The first order's root node (its header is the first after the
  // directory) gets attributes no node has. Answers the damaged file.
  std::string DamageFirstOrderRoot() {
    std::string file = testsupport::ReadFile(Path("t.cdx"));
    const std::size_t root = platform::bytes::Le32(file, 0x600);
    file[root] = 0x12;
    testsupport::WriteFile(Path("t.cdx"), file);
    return file;
  }
};

TEST_F(LazyOrders, ADamagedOrderIsFoundWhenUsedAndRebuilt) {
  DamageFirstOrderRoot();

  wa_test::Failures failures(Value(false));
  ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
  EXPECT_TRUE(failures.codes.empty()) << "the keys are not read at the open";
  ExpectNumericOrder("b", "b");
  EXPECT_TRUE(failures.codes.empty()) << "the sound order is read alone";
  ExpectNumericOrder("a", "a");
  ASSERT_EQ(failures.codes, std::vector<int>{kErrCorrupt});
  DbCloseArea();

  // The rebuilt order went to the file with the other one.
  ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
  ExpectNumericOrder("a", "a");
  ExpectNumericOrder("b", "b");
  DbCloseArea();
  EXPECT_EQ(failures.codes.size(), 1u);
}

TEST_F(LazyOrders, AnOrderNobodyUsesIsNeverRead) {
  // Damage in an order that is never used is never met, and a file none of
  // whose orders changed is left as it is.
  const std::string file = DamageFirstOrderRoot();
  wa_test::Failures failures(Value(false));
  ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
  ExpectNumericOrder("b", "b");
  ASSERT_TRUE(OrdSetFocus("a"));  // in control, but never navigated
  DbGoto(5);
  EXPECT_EQ(FieldGet("a").number(), (5 * 37) % 2000 + 1);
  DbCloseArea();
  EXPECT_TRUE(failures.codes.empty());
  EXPECT_EQ(testsupport::ReadFile(Path("t.cdx")), file);
}

}  // namespace
