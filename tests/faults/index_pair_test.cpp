// A register and its structural index are replaced one after the other: a
// pack first, the index's rebuild after it. A crash between the two leaves a
// packed table beside the index of the unpacked one. A note beside the index,
// on disk before the table is replaced and gone once the index is written
// anew, makes the next open rebuild the index from the table; and the old
// index leaves its name before the table changes, so that a program that
// knows nothing of the note never finds the packed table beside it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "dbesys/dbesys.h"
#include "faults/fault_run.h"
#include "platform/fs/fs.h"
#include "platform/index/order_driver.h"
#include "platform/settings/settings.h"
#include "platform/workarea/workarea.h"
#include "support/testsupport.h"

namespace {

namespace stdfs = std::filesystem;
using faulttest::Loss;
using faulttest::Plan;

class IndexPair : public testsupport::PlatformTest {
 protected:
  void SetUp() override {
    testsupport::PlatformTest::SetUp();
    pkgbuild::Package p;
    p.companies = {pkgbuild::Generate(1, 40, 3, 2, 2)};
    pkgbuild::Build(dir_.path(), p);
    testsupport::ResetPlatform();
    dbeSys();
    platform::Set(platform::kSetExclusive, true);
    table_ = (dir_ / "firma1" / "v_p.dbf").string();
    note_ = dir_ / "firma1" / "v_p.cdx.rebuild";
  }
  // Deletes the first three records and packs with the orders closed, as the
  // register pass does; the child dies before the index is rebuilt.
  void PackAndDieBeforeTheRebuild() {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      platform::DbUseArea(table_, "vp");
      platform::DbClearIndex();
      for (int i = 0; i < 3; ++i) {
        platform::DbGoto(static_cast<std::uint32_t>(i + 1));
        platform::DbDelete();
      }
      platform::DbPack();
      ::_exit(stdfs::exists(note_) ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the note is there while the index waits for its rebuild";
  }
  testsupport::TempDir dir_;
  std::string table_;
  stdfs::path note_;
};

TEST_F(IndexPair, AnIndexLeftBehindByACrashIsRebuiltAtTheNextOpen) {
  PackAndDieBeforeTheRebuild();
  ASSERT_TRUE(stdfs::exists(note_));
  dbeSys();
  platform::Set(platform::kSetExclusive, true);
  const std::size_t rebuilt = platform::IndexesRebuiltAtOpen().size();
  ASSERT_TRUE(platform::DbUseArea(table_, "vp"));
  ASSERT_EQ(platform::IndexesRebuiltAtOpen().size(), rebuilt + 1) << "the open says it rebuilt the index";
  EXPECT_NE(platform::IndexesRebuiltAtOpen().back().find("v_p.cdx"), std::string::npos);
  // Navigation along an order visits every record once.
  ASSERT_TRUE(platform::OrdSetFocus("lpp"));
  std::uint32_t visited = 0;
  for (platform::DbGoTop(); !platform::Eof(); platform::DbSkip(1)) ++visited;
  EXPECT_EQ(visited, platform::LastRec());
  platform::DbCloseArea("vp");
  EXPECT_FALSE(stdfs::exists(note_));
  EXPECT_TRUE(faultrun::ConsistencyProblemsHere(dir_.path()).empty());
}

TEST_F(IndexPair, TheNoteGoesOnceTheIndexFitsTheTable) {
  // The register pass's way: the index rebuilt by the library's rebuild.
  PackAndDieBeforeTheRebuild();
  platform::RebuildStructuralIndex((dir_ / "firma1" / "v_p").string(),
                                   {{"lpp", "lpp"}, {"dat", "mc+dtos(data)+str(lpp,10,0)"}, {"lpk", "lpp_ks"},
                                    {"fis", "str(lpp,10,0)+kor_fisk"}});
  EXPECT_FALSE(stdfs::exists(note_));
  // A pack with the orders open writes them at once: no note is left.
  ASSERT_TRUE(platform::DbUseArea(table_, "vp"));
  platform::DbGoto(1);
  platform::DbDelete();
  platform::DbPack();
  EXPECT_FALSE(stdfs::exists(note_));
  // A pack that removes nothing leaves no note either.
  platform::DbClearIndex();
  platform::DbPack();
  EXPECT_FALSE(stdfs::exists(note_));
  platform::DbCloseArea("vp");
  EXPECT_TRUE(faultrun::ConsistencyProblemsHere(dir_.path()).empty());
  // Without a note nothing is rebuilt at the open.
  dbeSys();
  platform::Set(platform::kSetExclusive, true);
  const std::size_t rebuilt = platform::IndexesRebuiltAtOpen().size();
  ASSERT_TRUE(platform::DbUseArea(table_, "vp"));
  platform::DbCloseArea("vp");
  EXPECT_EQ(platform::IndexesRebuiltAtOpen().size(), rebuilt);
}

// Each way the run changes a table that one of its index files reads (the
// structural index, or an order file of its own that the area opened by its
// name), crashed at every file operation with every kind of power loss: the
// table on disk has either no such file beside it or one that fits it, order
// by order (read as another program reads it, the note not looked at); and
// the next open settles the rest.
#ifndef WIRDAN_FAULT_STEP_DEFAULT
#define WIRDAN_FAULT_STEP_DEFAULT 40
#endif
// Every operation; under the sanitizers, where the whole walk is coarser
// too, every fifth (the time without the index spans many more).
constexpr long long kStep = WIRDAN_FAULT_STEP_DEFAULT > 40 ? 5 : 1;

struct Change {
  const char* name;
  const char* engine;  // empty: the default engine, with the structural index
  const char* index;   // the index file, beside the table
  std::function<void(const std::string& table, const std::string& index)> run;
};

void DeleteFirstThree() {
  for (std::uint32_t r = 1; r <= 3; ++r) {
    platform::DbGoto(r);
    platform::DbDelete();
  }
}

void OpenWithOrderFile(const std::string& table, const std::string& index) {
  platform::DbUseArea(table, "vp", "DBFNTX");
  platform::OrdListAdd(index);
}

const Change kChanges[] = {
    {"the register pass's pack and rebuild", "", "v_p.cdx",
     [](const std::string& table, const std::string&) {
       platform::DbUseArea(table, "vp");
       platform::DbClearIndex();
       DeleteFirstThree();
       platform::DbPack();
       platform::DbCloseArea("vp");
       platform::RebuildStructuralIndex(table.substr(0, table.size() - 4),
                                        {{"lpp", "lpp"}, {"dat", "mc+dtos(data)+str(lpp,10,0)"}, {"lpk", "lpp_ks"},
                                         {"fis", "str(lpp,10,0)+kor_fisk"}});
     }},
    {"a pack with the orders open", "", "v_p.cdx",
     [](const std::string& table, const std::string&) {
       platform::DbUseArea(table, "vp");
       DeleteFirstThree();
       platform::DbPack();
       platform::DbCloseArea("vp");
     }},
    {"a field that an order reads, written and closed", "", "v_p.cdx",
     [](const std::string& table, const std::string&) {
       platform::DbUseArea(table, "vp");
       platform::DbGoto(2);
       platform::FieldPut("vp", "lpp_ks", 999999);
       platform::DbCloseArea("vp");
     }},
    {"a pack with an order file open", "DBFNTX", "lpk.ntx",
     [](const std::string& table, const std::string& index) {
       OpenWithOrderFile(table, index);
       DeleteFirstThree();
       platform::DbPack();
       platform::DbCloseArea("vp");
     }},
    {"a field that an order file reads, written and closed", "DBFNTX", "lpk.ntx",
     [](const std::string& table, const std::string& index) {
       OpenWithOrderFile(table, index);
       platform::DbGoto(2);
       platform::FieldPut("vp", "lpp_ks", 999999);
       platform::DbCloseArea("vp");
     }},
};

TEST_F(IndexPair, ACrashAnywhereLeavesNoTableBesideAnIndexThatDoesNotFitIt) {
  const stdfs::path pristine = dir_ / "przed";
  stdfs::create_directories(pristine);
  stdfs::copy(dir_ / "firma1", pristine / "firma1");
  // An order file of its own beside the register, as the other engine writes it.
  ASSERT_TRUE(platform::DbUseArea((pristine / "firma1" / "v_p.dbf").string(), "vp", "DBFNTX"));
  platform::OrdCreate((pristine / "firma1" / "lpk.ntx").string(), "lpk", "lpp_ks");
  platform::DbCloseArea("vp");
  testsupport::TempDir work;
  const stdfs::path root = work / "pakiet";
  const std::string table = (root / "firma1" / "v_p.dbf").string();
  // Runs the change in a child under the fault back end; answers its exit
  // status, and the file operations it made when asked.
  auto runInChild = [&](const Change& change, const Plan& plan, long long* ops) {
    const std::string index = (root / "firma1" / change.index).string();
    return faultrun::ChangeInChild(plan, [] { return true; }, [&] { change.run(table, index); }, ops);
  };
  for (const Change& change : kChanges) {
    SCOPED_TRACE(change.name);
    const stdfs::path index = root / "firma1" / change.index;
    const bool ofItsOwn = *change.engine != 0;
    faultrun::CopyPackage(pristine, root);
    long long ops = 0;
    ASSERT_EQ(runInChild(change, Plan{}, &ops), 0);
    ASSERT_GT(ops, 5);
    int withoutIndex = 0;
    for (Loss loss : {Loss::Nothing, Loss::All, Loss::RandomPages, Loss::TornPage}) {
      for (long long at = 1; at <= ops; at += kStep) {
        SCOPED_TRACE(std::string(faulttest::LossName(loss)) + " at operation " + std::to_string(at));
        faultrun::CopyPackage(pristine, root);
        Plan plan;
        plan.action = Plan::Action::Crash;
        plan.at = at;
        plan.loss = loss;
        plan.seed = static_cast<unsigned>(at);
        ASSERT_EQ(runInChild(change, plan, nullptr), plan.crashStatus);
        testsupport::ResetPlatform();
        dbeSys();
        platform::Set(platform::kSetExclusive, true);
        if (stdfs::exists(index)) {
          for (const auto& p : faultrun::PairProblems(table, index, ofItsOwn ? platform::index::NtxDriver()
                                                                             : platform::index::CdxDriver(), "v_p"))
            ADD_FAILURE() << "as another program finds it: " << p;
        } else {
          ++withoutIndex;
        }
        // The next open: the structural index with the table, an order file
        // when it is named.
        if (ofItsOwn) {
          OpenWithOrderFile(table, index.string());
          platform::DbCloseArea("vp");
          for (const auto& p : faultrun::PairProblems(table, index, platform::index::NtxDriver(), "v_p"))
            ADD_FAILURE() << "after the next open: " << p;
        } else {
          for (const auto& p : faultrun::ConsistencyProblemsHere(root)) ADD_FAILURE() << "after the next open: " << p;
        }
        EXPECT_TRUE(stdfs::exists(index)) << "the next open gives the table its index again";
        EXPECT_FALSE(stdfs::exists(index.string() + ".old"));
        EXPECT_FALSE(stdfs::exists(index.string() + ".rebuild"));
      }
    }
    // The crashes reached the time when the table stands without its index.
    EXPECT_GT(withoutIndex, 0);
  }
}

}  // namespace
