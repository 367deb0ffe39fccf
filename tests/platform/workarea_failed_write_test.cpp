// An index file that cannot be written: a new order leaves nothing behind
// even when the handler's break unwinds through the write, and failures
// raised while the tables are closed after a reported failure go to standard
// error instead of the handler.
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

// A new order whose file cannot be written leaves nothing behind, whether the
// handler breaks out through the write or answers: the area is as it was, and
// its close writes no file that the run did not get.
TEST_F(FailedIndexWrite, AnOrderThatCannotBeWrittenLeavesNothingForTheClose) {
  for (const auto& engine : kEngines) {
    for (bool breaks : {true, false}) {
      SCOPED_TRACE(std::string(engine.name) + (breaks ? ", the handler breaks" : ", the handler answers"));
      UseEngine(engine);
      ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
      const std::string focusBefore = OrdSetFocus();
      std::vector<std::string> files;
      ErrorHandler old = ErrorBlock([&](const ErrorPtr& e) -> Value {
        files.push_back(e->fileName.text());
        if (breaks) Break(Value(std::shared_ptr<Object>(e)));
        return Value(false);
      });
      try {
        OrdCreate(TempOrder(), "ntx", "str(lpp,10,0)+kor_fisk");
      } catch (const BreakException&) {
      }
      ErrorBlock(old);
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(files[0], platform::SystemName(TempOrder())) << "named in the system's form";
      EXPECT_EQ(OrdSetFocus(), focusBefore);
      DbGoTop();
      EXPECT_EQ(RecNo(), 1u) << "record order";

      // The folder is there by the time the tables are closed (the error log
      // makes it): closing writes nothing into it and raises nothing.
      std::filesystem::create_directories(dir_ / "temp");
      {
        wa_test::Failures failures;
        DbCloseAll();
        EXPECT_TRUE(failures.codes.empty()) << (failures.descriptions.empty() ? "" : failures.descriptions[0]);
      }
      EXPECT_FALSE(std::filesystem::exists(dir_ / "temp" / "av_p.ntx"));
    }
  }
}

TEST_F(FailedIndexWrite, FailuresWhileClosingAfterAReportGoToStandardError) {
  UseEngine(kEngines[1]);
  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
  wa_test::Failures failures;  // answers false: the run goes on past a failed write
  std::filesystem::create_directories(dir_ / "temp");
  OrdCreate(TempOrder(), "ntx", "str(lpp,10,0)+kor_fisk");
  std::filesystem::remove_all(dir_ / "temp");
  // A change of the table that closing must still write, and that the order
  // reads: its file, whose folder is gone, is written at the close.
  DbGoto(1);
  FieldPut("kor_fisk", "X");

  testing::internal::CaptureStderr();
  {
    FailuresOnStderr quiet("closing the tables");
    DbCloseAll();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(failures.codes.empty()) << "the handler was not asked";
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
  EXPECT_EQ(failures.codes, (std::vector<int>{kErrOpen}));
}

}  // namespace
