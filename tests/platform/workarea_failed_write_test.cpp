// An index file that cannot be written: the order keeps its keys even when the
// handler's break unwinds through the write, and failures raised while the
// tables are closed after a reported failure go to standard error instead of
// the handler.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/error/error.h"
#include "workarea_support.h"

using namespace platform;
using wa_test::Row;

namespace {

const std::vector<dbf::FieldDef> kFields = {{"LPP", 'N', 10}, {"KOR_FISK", 'C', 1}};

struct Engine {
  const char* name;
  const char* data;
  const char* order;
};
const Engine kEngines[] = {{"DBFNTX", "DBFDBE", "NTXDBE"}, {"FOXCDX", "FOXDBE", "CDXDBE"}};

class FailedIndexWrite : public wa_test::AreaTest {
 protected:
  void UseEngine(const Engine& e) {
    platform::ResetWorkAreasForTests();
    ASSERT_TRUE(DbeLoad(e.data) && DbeLoad(e.order) && DbeBuild(e.name, e.data, e.order));
    DbeSetDefault(e.name);
    std::vector<Row> rows;
    for (int i = 1; i <= 40; ++i) rows.push_back({{(i * 7) % 40, i % 2 ? "K" : " "}});
    wa_test::MakeTable(Path("v_p.dbf"), kFields, rows);
    std::filesystem::remove_all(dir_ / "temp");
  }
  // The temporary order of the register pass, in a folder that is not there.
  std::string TempOrder() const { return (dir_ / "temp" / "av_p.ntx").string(); }
};

// Walks the file's order from the top: the record numbers in key order.
std::vector<std::uint32_t> OrderOfFile(const std::string& table, const std::string& index) {
  wa_test::Failures failures;
  std::vector<std::uint32_t> seen;
  EXPECT_TRUE(DbUseArea(table, "chk"));
  EXPECT_TRUE(OrdListAdd(index));
  for (DbGoTop(); !Eof(); DbSkip()) seen.push_back(RecNo());
  DbCloseArea();
  EXPECT_TRUE(failures.codes.empty()) << (failures.descriptions.empty() ? "" : failures.descriptions[0]);
  return seen;
}

TEST_F(FailedIndexWrite, TheOrderKeepsItsKeysWhenTheHandlerBreaks) {
  for (const auto& engine : kEngines) {
    SCOPED_TRACE(engine.name);
    UseEngine(engine);
    ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
    // What the walk of the order must give, found with the folder in place.
    std::filesystem::create_directories(dir_ / "temp");
    OrdCreate(TempOrder(), "ntx", "str(lpp,10,0)+kor_fisk");
    const std::vector<std::uint32_t> expected = wa_test::Walk();
    ASSERT_EQ(expected.size(), 40u);
    DbClearIndex();
    std::filesystem::remove_all(dir_ / "temp");

    ErrorHandler old = ErrorBlock([](const ErrorPtr& e) -> Value { Break(Value(std::shared_ptr<Object>(e))); });
    bool broke = false;
    try {
      OrdCreate(TempOrder(), "ntx", "str(lpp,10,0)+kor_fisk");
    } catch (const BreakException&) {
      broke = true;
    }
    ErrorBlock(old);
    ASSERT_TRUE(broke);

    // With the folder there, closing writes the order whole and raises nothing.
    std::filesystem::create_directories(dir_ / "temp");
    {
      wa_test::Failures failures;
      DbCloseAll();
      EXPECT_TRUE(failures.codes.empty()) << (failures.descriptions.empty() ? "" : failures.descriptions[0]);
    }
    EXPECT_EQ(OrderOfFile(Path("v_p.dbf"), TempOrder()), expected);
  }
}

TEST_F(FailedIndexWrite, FailuresWhileClosingAfterAReportGoToStandardError) {
  UseEngine(kEngines[1]);
  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
  wa_test::Failures failures;  // answers false: the run goes on past the failed write
  OrdCreate(TempOrder(), "ntx", "str(lpp,10,0)+kor_fisk");
  ASSERT_EQ(failures.codes, std::vector<int>{kErrWrite});
  // A change of the table that closing must still write.
  DbGoto(1);
  FieldPut("kor_fisk", "X");

  testing::internal::CaptureStderr();
  {
    FailuresOnStderr quiet("closing the tables");
    DbCloseAll();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(failures.codes, std::vector<int>{kErrWrite}) << "the handler was not asked again";
  EXPECT_NE(err.find("closing the tables: "), std::string::npos) << err;
  EXPECT_NE(err.find("av_p.ntx"), std::string::npos) << err;
  EXPECT_FALSE(Used());

  // The table's change was written all the same; outside the scope failures
  // reach the handler again.
  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
  DbGoto(1);
  EXPECT_EQ(FieldGet("kor_fisk").text(), "X");
  DbCloseArea();
  EXPECT_FALSE(DbUseArea(Path("nothere.dbf"), "x"));
  EXPECT_EQ(failures.codes, (std::vector<int>{kErrWrite, kErrOpen}));
}

}  // namespace
