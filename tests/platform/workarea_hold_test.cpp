// Tables and index files held against other programs: a packed table until
// its indexes are rebuilt, the index files of a table open for exclusive use,
// and what the next operation says when an open was refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "helpers/dbf_capture.h"
#include "platform/settings/settings.h"
#include "platform/text/cp852.h"
#include "support/hold_file.h"
#include "workarea_support.h"

using namespace platform;
using namespace platform::literals;

namespace {

const std::vector<dbf::FieldDef> kRegister = {{"LPP", 'N', 10}, {"Z", 'C', 1}, {"LPP_KS", 'N', 10}};
const std::vector<std::pair<std::string, std::string>> kOrders = {{"lpp", "lpp"}, {"lpk", "lpp_ks"}};

class WorkAreaHold : public wa_test::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    ASSERT_TRUE(DbeLoad("FOXDBE") && DbeLoad("CDXDBE") && DbeBuild("FOXCDX", "FOXDBE", "CDXDBE"));
    DbeSetDefault("FOXCDX");
    std::vector<wa_test::Row> rows;
    for (int i = 1; i <= 40; ++i) rows.push_back({{(i * 7) % 40, " ", i}, i % 10 == 0});
    wa_test::MakeTable(Path("v_p.dbf"), kRegister, rows);
    RebuildStructuralIndex(Path("v_p"), kOrders);
    Set(kSetExclusive, true);
  }
  // Every order of the structural index walks every record once.
  void ExpectOrdersAgree() {
    Set(kSetDeleted, false);
    ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "chk"));
    for (const auto& [name, key] : kOrders) {
      ASSERT_TRUE(OrdSetFocus(name));
      EXPECT_EQ(wa_test::Walk().size(), LastRec()) << name;
    }
    DbCloseArea();
  }
};

TEST_F(WorkAreaHold, APackedTableStaysHeldUntilItsIndexIsRebuilt) {
  dbftest::CaptureErrors errors;
  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
  DbClearIndex();  // the structural index closed: the pack leaves it behind
  DbPack();
  EXPECT_EQ(LastRec(), 36u);
  DbCloseArea();
  EXPECT_FALSE(testsupport::AnotherProgramCanUse(Path("v_p.dbf")))
      << "nobody may open the packed table beside its old index";

  RebuildStructuralIndex(Path("v_p"), kOrders);
  EXPECT_TRUE(errors.errors.empty());
  EXPECT_TRUE(testsupport::AnotherProgramCanUse(Path("v_p.dbf"))) << "the rebuild lets the table go";
  ExpectOrdersAgree();
}

TEST_F(WorkAreaHold, ARebuildThatCannotHaveItsFilesIsAFailureNotADefault) {
  for (const char* file : {"v_p.dbf", "v_p.cdx"}) {
    SCOPED_TRACE(file);
    const std::string cdx = testsupport::ReadFile(Path("v_p.cdx"));
    testsupport::HeldFile other(Path(file));
    ASSERT_TRUE(other.Held());
    dbftest::CaptureErrors errors;
    RebuildStructuralIndex(Path("v_p"), kOrders);
    ASSERT_EQ(errors.errors.size(), 1u);
    const auto& e = *errors.errors[0];
    EXPECT_EQ(e.genCode.number(), kErrOpen);
    EXPECT_EQ(e.osCode.number(), kOsSharingViolation);
    EXPECT_FALSE(e.canDefault.logical()) << "a handler must not answer it quietly";
    EXPECT_NE(e.fileName.text().find(file), std::string::npos) << e.fileName.text();
    other.Release();  // a held file cannot be read on every host
    EXPECT_EQ(testsupport::ReadFile(Path("v_p.cdx")), cdx) << "the index is not replaced";
  }
}

TEST_F(WorkAreaHold, TheIndexOfATableOpenForExclusiveUseIsHeldWithIt) {
  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
  EXPECT_FALSE(testsupport::AnotherProgramCanUse(Path("v_p.cdx")));
  // A write to an order replaces the file; the new one is held in its place.
  ASSERT_TRUE(OrdSetFocus("lpp"));
  DbGoTop();
  FieldPut("lpp", 1000);
  DbCommit();
  EXPECT_FALSE(testsupport::AnotherProgramCanUse(Path("v_p.cdx")));
  DbCloseArea();
  EXPECT_TRUE(testsupport::AnotherProgramCanUse(Path("v_p.cdx")));

  // Shared use holds nothing beyond the table's shared lock.
  Set(kSetExclusive, false);
  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
  EXPECT_TRUE(testsupport::AnotherProgramCanUse(Path("v_p.cdx")));
  DbCloseArea();
}

// From the first change that an order reads until the index is written anew,
// the old index has left its name (another program finds the table without
// it), and this process still holds it.
TEST_F(WorkAreaHold, WhileTheTableChangesTheOldIndexIsSetAsideAndStillHeld) {
  dbftest::CaptureErrors errors;
  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
  DbGoto(3);
  FieldPut("z", "x");  // no order reads it
  EXPECT_TRUE(std::filesystem::exists(Path("v_p.cdx")));
  FieldPut("lpp", 1000);
  EXPECT_FALSE(std::filesystem::exists(Path("v_p.cdx")));
  EXPECT_TRUE(std::filesystem::exists(Path("v_p.cdx.rebuild")));
  ASSERT_TRUE(std::filesystem::exists(Path("v_p.cdx.old")));
  EXPECT_FALSE(testsupport::AnotherProgramCanUse(Path("v_p.cdx.old")));
  // The orders that the change left alone are still read from it.
  ASSERT_TRUE(OrdSetFocus("lpk"));
  EXPECT_EQ(wa_test::Walk().size(), LastRec());
  DbCommit();
  EXPECT_TRUE(errors.errors.empty());
  EXPECT_FALSE(std::filesystem::exists(Path("v_p.cdx.old")));
  EXPECT_FALSE(std::filesystem::exists(Path("v_p.cdx.rebuild")));
  EXPECT_FALSE(testsupport::AnotherProgramCanUse(Path("v_p.cdx")));
  DbCloseArea();
  ExpectOrdersAgree();
}

// The failure of the operation after a refused open names the table and its cause.
TEST_F(WorkAreaHold, TheNextOperationOnARefusedAliasNamesTheTableAndWhoHoldsIt) {
  struct Case {
    const char* held;
    std::function<void()> next;
    const char* what;
  };
  const Case cases[] = {
      {"v_p.dbf", [] { DbEval([] {}); }, "an operation on the area that would have been current"},
      {"v_p.dbf", [] { FieldGet("vp", "lpp"); }, "a field read through the alias"},
      {"v_p.dbf", [] { DbSelectArea("vp"); }, "selecting the alias"},
      {"v_p.cdx", [] { DbSelectArea("vp"); }, "an index another program holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::HeldFile other(Path(c.held));
    ASSERT_TRUE(other.Held());
    dbftest::CaptureErrors errors;
    EXPECT_FALSE(DbUseArea(Path("v_p.dbf"), "vp"));
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_TRUE(errors.errors[0]->canDefault.logical()) << "the refused open itself may be answered quietly";
    c.next();
    ASSERT_EQ(errors.errors.size(), 2u);
    const auto& e = *errors.errors[1];
    EXPECT_EQ(e.osCode.number(), kOsSharingViolation);
    EXPECT_FALSE(e.canDefault.logical());
    const std::string d = e.description.text();
    EXPECT_NE(d.find(Path("v_p.dbf")), std::string::npos) << cp852::ToUtf8(d);
    EXPECT_NE(d.find("jest używana przez inny program"_cp), std::string::npos) << cp852::ToUtf8(d);
    EXPECT_NE(e.fileName.text().find(c.held), std::string::npos) << e.fileName.text();
  }
  // Once the table opens, the alias is an ordinary one again.
  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
  DbCloseArea();
  dbftest::CaptureErrors errors;
  DbSelectArea("vp");
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.errors[0]->description.text(), "Brak obszaru roboczego o aliasie vp"_cp);
}

}  // namespace
