// An index file made for another table: orders whose expressions read fields
// the table lacks refuse the open; orders whose keys do not fit the table's
// records are reported when their keys are read. Either failure names the
// index file, and the file is left as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/dbf_capture.h"
#include "platform/error/error.h"
#include "platform/workarea/workarea.h"
#include "support/testsupport.h"
#include "workarea_support.h"

namespace {

using namespace platform;

// Column A runs through 1 to n out of record order, with no value twice as long as n is not a
// multiple of 7: for n = 15 the first records hold 8, 15 and 7. An index on A thus differs from
// the natural order. B repeats 0, 1 and 2.
std::vector<wa_test::Row> Rows(int n) {
  std::vector<wa_test::Row> rows;
  for (int i = 1; i <= n; ++i) rows.push_back({{(i * 7) % n + 1, i % 3}});
  return rows;
}

class IndexOfAnotherTable : public wa_test::AreaTest {
 protected:
  // Both drivers are loaded before the engine is built from them, and it becomes the default only
  // once that has worked.
  void UseEngine(const char* name, const char* data, const char* order) {
    ASSERT_TRUE(DbeLoad(data) && DbeLoad(order) && DbeBuild(name, data, order));
    DbeSetDefault(name);
  }
};

// Tag a would suit the second table, which has a field A; only tag b reads the missing B. One
// unusable tag is enough to refuse the whole open, with a single error.
TEST_F(IndexOfAnotherTable, OrdersReadingFieldsTheTableLacksRefuseTheOpen) {
  UseEngine("FOXCDX", "FOXDBE", "CDXDBE");
  wa_test::MakeTable(Path("a.dbf"), {{"A", 'N', 8, 0}, {"B", 'N', 8, 0}}, Rows(20));
  RebuildStructuralIndex(Path("a"), {{"a", "a"}, {"b", "str(b,3,0)+str(a,8,0)"}});
  wa_test::MakeTable(Path("c.dbf"), {{"A", 'N', 8, 0}, {"C", 'N', 8, 0}}, Rows(20));
  const std::string other = testsupport::ReadFile(Path("a.cdx"));
  testsupport::WriteFile(Path("c.cdx"), other);

  // Installed after the setup, so the one error counted below can only come from the open.
  dbftest::CaptureErrors errors;
  EXPECT_FALSE(DbUseArea(Path("c.dbf"), "c"));
  EXPECT_FALSE(Used()) << "the table is not left open without its index";
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.GenCode(), kErrCorrupt);
  EXPECT_EQ(errors.errors[0]->fileName.text(), SystemName(HostPath(Path("c.cdx"))));
  const std::string said = errors.errors[0]->description.text();
  // The description must name the table as well as the tag with its expression, since the file
  // name in the error is that of the index.
  EXPECT_NE(said.find(Path("c.dbf")), std::string::npos) << said;
  EXPECT_NE(said.find("B (str(b,3,0)+str(a,8,0))"), std::string::npos) << said;
  EXPECT_EQ(testsupport::ReadFile(Path("c.cdx")), other);
}

// Here the fields match, so the open has nothing to object to and the mismatch shows only once the
// order is used.
TEST_F(IndexOfAnotherTable, KeysThatDoNotFitTheRecordsAreReportedWhenRead) {
  UseEngine("FOXCDX", "FOXDBE", "CDXDBE");
  struct Case {
    const char* name;
    // Size of the table the index is really made for; the table it is then put beside has 15
    // records.
    int otherRecords;
    const char* condition;
    const char* says;
  };
  // With 18 records, record 18 holds A = (18 * 7) % 18 + 1 = 1, the lowest key, so it comes first
  // in the order and is the number the second message gives. The condition of the third case keeps
  // records 16 to 18, three keys that all lie beyond the table.
  const Case cases[] = {
      {"fewer keys than records", 12, "", "ma 12 kluczy, a tabela 15"},
      {"more keys than records", 18, "", "numer rekordu 18 poza 15 rekordami tabeli"},
      // An order with a condition holds fewer keys, but none of a record the table lacks.
      {"a key of a record the table lacks", 18, "recno() > 15", "poza 15 rekordami tabeli"},
  };
  wa_test::MakeTable(Path("t.dbf"), {{"A", 'N', 8, 0}, {"B", 'N', 8, 0}}, Rows(15));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wa_test::MakeTable(Path("o.dbf"), {{"A", 'N', 8, 0}, {"B", 'N', 8, 0}}, Rows(c.otherRecords));
    {
      // This handler lives in its own block so that it is removed before the next one is
      // installed, and it proves that making the index raised nothing.
      dbftest::CaptureErrors none;
      ASSERT_TRUE(DbUseArea(Path("o.dbf"), "o"));
      OrdCreate(Path("o.cdx"), "a", "a", c.condition);
      DbCloseArea();
      ASSERT_TRUE(none.errors.empty());
    }
    const std::string other = testsupport::ReadFile(Path("o.cdx"));
    // Given the table's own base name, the file is opened along with t.dbf, with no call to add
    // it.
    testsupport::WriteFile(Path("t.cdx"), other);

    dbftest::CaptureErrors errors;
    ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t")) << "the keys are not read at the open";
    EXPECT_TRUE(errors.errors.empty());
    ASSERT_TRUE(OrdSetFocus("a"));
    // The walk is checked further down against t's own records: all 15 without a condition, none
    // with recno() > 15, which no record of t meets.
    const auto walked = wa_test::Walk();
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.GenCode(), kErrCorrupt);
    EXPECT_EQ(errors.errors[0]->fileName.text(), SystemName(HostPath(Path("t.cdx"))));
    EXPECT_NE(errors.Description().find(c.says), std::string::npos)
        << errors.errors[0]->description.text();
    // With the handler letting the run go on, the order is built from this table.
    EXPECT_EQ(walked.size(), *c.condition ? 0u : 15u);
    EXPECT_EQ(testsupport::ReadFile(Path("t.cdx")), other) << "nothing is written while the area is open";
    DbCloseArea();
  }
}

// Unlike the compound file above, a file of one order is refused as soon as it is added, for
// either mismatch: key a has 10 keys for 15 records, and key c reads a field that t lacks.
TEST_F(IndexOfAnotherTable, AnNtxFileOfAnotherTableIsRefusedWhenAdded) {
  UseEngine("DBFNTX", "DBFDBE", "NTXDBE");
  wa_test::MakeTable(Path("t.dbf"), {{"A", 'N', 8, 0}, {"B", 'N', 8, 0}}, Rows(15));
  wa_test::MakeTable(Path("o.dbf"), {{"A", 'N', 8, 0}, {"C", 'N', 8, 0}}, Rows(10));
  struct Case {
    const char* key;
    const char* says;
  };
  const Case cases[] = {{"a", "ma 10 kluczy, a tabela 15"}, {"c", "znacznik"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(DbUseArea(Path("o.dbf"), "o"));
    OrdCreate(Path("o.ntx"), "x", c.key);
    DbCloseArea();
    // Kept to show at the end that the refused file has not been changed by a byte.
    const std::string other = testsupport::ReadFile(Path("o.ntx"));

    ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
    // Comes after the open of t, so the error counted belongs to OrdListAdd.
    dbftest::CaptureErrors errors;
    EXPECT_FALSE(OrdListAdd(Path("o.ntx")));
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.GenCode(), kErrCorrupt);
    EXPECT_EQ(errors.errors[0]->fileName.text(), SystemName(HostPath(Path("o.ntx"))));
    EXPECT_NE(errors.Description().find(c.says), std::string::npos)
        << errors.errors[0]->description.text();
    // Called without a name, OrdSetFocus tells the order in use; the refused file must not have
    // become it.
    EXPECT_EQ(OrdSetFocus(), "") << "no order of the file was added";
    DbCloseArea();
    EXPECT_EQ(testsupport::ReadFile(Path("o.ntx")), other);
  }
}

// LPP is no field of t, so the expression fails against the table while the order is being made.
// The error therefore carries the table's path, not the index file's, and the whole expression as
// its operation.
TEST_F(IndexOfAnotherTable, AnOrderOnAFieldTheTableLacksNamesTheTable) {
  UseEngine("DBFNTX", "DBFDBE", "NTXDBE");
  wa_test::MakeTable(Path("t.dbf"), {{"A", 'N', 8, 0}, {"B", 'N', 8, 0}}, Rows(3));
  ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
  dbftest::CaptureErrors errors;
  OrdCreate(Path("x.ntx"), "x", "str(lpp,10,0)+str(a,8,0)");
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.errors[0]->fileName.text(), Path("t.dbf"));
  EXPECT_NE(errors.errors[0]->description.text().find("LPP"), std::string::npos)
      << errors.errors[0]->description.text();
  EXPECT_EQ(errors.errors[0]->operation.text(), "str(lpp,10,0)+str(a,8,0)");
  // A failed creation must not leave an index file behind.
  EXPECT_FALSE(std::filesystem::exists(Path("x.ntx")));
}

}  // namespace
