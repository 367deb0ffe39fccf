// Every replacement of a file puts the new file on disk before it takes the
// old one's name, and flushes the folder after the rename where the host needs
// folder flushes. Checked on the recorded operations of each way the platform
// replaces a file and of a whole run; the check itself is tried on planted
// orders that break the rule.
#include <gtest/gtest.h>

#include <functional>

#include "dbesys/dbesys.h"
#include "faults/fault_run.h"
#include "platform/dbf/table.h"
#include "platform/fs/fs.h"
#include "platform/settings/settings.h"
#include "platform/workarea/workarea.h"
#include "support/testsupport.h"

namespace {

namespace stdfs = std::filesystem;
using faulttest::Event;
using faulttest::FaultVfs;
using faulttest::Op;

// What is wrong with the order of the operations: a rename of a file whose
// last write was not flushed, or a rename not followed by a flush of its folder
// before the next change of names.
std::vector<std::string> OrderProblems(const std::vector<Event>& events, bool folderSync) {
  std::vector<std::string> problems;
  std::map<std::string, bool> unflushed;  // path -> written since its last flush
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    switch (e.op) {
      case Op::Write:
      case Op::Truncate:
        unflushed[e.path] = true;
        break;
      case Op::Sync:
        unflushed[e.path] = false;
        break;
      case Op::Rename: {
        if (unflushed[e.path]) problems.push_back(e.path + " took the name " + e.to + " before it was flushed");
        unflushed[e.to] = unflushed[e.path];
        unflushed.erase(e.path);
        if (!folderSync) break;
        const std::string folder = FaultVfs::FolderOf(e.to);
        bool flushed = false;
        for (std::size_t k = i + 1; k < events.size(); ++k) {
          const Event& next = events[k];
          if (next.op == Op::SyncFolder && next.path == folder) {
            flushed = true;
            break;
          }
          const bool namesChange = next.op == Op::Rename || next.op == Op::Remove || next.op == Op::MakeFolder ||
                                   (next.op == Op::Open && next.to == "create");
          if (namesChange) break;
        }
        if (!flushed) problems.push_back("the folder " + folder + " was not flushed after " + e.to + " was replaced");
        break;
      }
      default:
        break;
    }
  }
  return problems;
}

TEST(FlushOrderCheck, FindsPlantedOrders) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    std::size_t problems;
  };
  const Event create{Op::Open, "f/a.tmp", "create"}, write{Op::Write, "f/a.tmp", ""}, sync{Op::Sync, "f/a.tmp", ""},
      rename{Op::Rename, "f/a.tmp", "f/a"}, syncFolder{Op::SyncFolder, "f", ""},
      otherFolder{Op::SyncFolder, "g", ""}, nextCreate{Op::Open, "f/b.tmp", "create"};
  const std::vector<Case> cases = {
      {"written, flushed, renamed, folder flushed", {create, write, sync, rename, syncFolder}, 0},
      {"renamed before the flush", {create, write, rename, sync, syncFolder}, 1},
      {"written again after the flush", {create, write, sync, write, rename, syncFolder}, 1},
      {"no folder flush", {create, write, sync, rename}, 1},
      {"another folder flushed", {create, write, sync, rename, otherFolder}, 1},
      {"the folder flushed only after the next new name", {create, write, sync, rename, nextCreate, syncFolder}, 1},
      {"neither", {create, write, rename}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(OrderProblems(c.events, true).size(), c.problems) << c.what;
  // A host without folder flushes asks for none.
  EXPECT_TRUE(OrderProblems({create, write, sync, rename}, false).empty());
}

class FlushOrder : public testsupport::PlatformTest {};

// Each way the platform replaces a file, on a package's company folder.
TEST_F(FlushOrder, EveryReplacementFlushesBeforeAndAfterTheRename) {
  testsupport::TempDir dir;
  pkgbuild::Package p;
  p.companies = {pkgbuild::Generate(1, 30, 2, 2, 2)};
  pkgbuild::Build(dir.path(), p);
  testsupport::ResetPlatform();
  dbeSys();
  platform::Set(platform::kSetExclusive, true);
  const std::string folder = (dir / "firma1").string() + "/";
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  const std::vector<Case> cases = {
      {"report", [&] { ASSERT_TRUE(platform::fs::ReplaceFile(dir.str() + "/temp/raport.txt", "Firma1\r\n")); }},
      {"table created", [&] { ASSERT_NE(platform::dbf::Table::Create(folder + "nowa.dbf", {{"LPP", 'N', 10}}), nullptr); }},
      {"pack with the structural index open",
       [&] {
         ASSERT_TRUE(platform::DbUseArea(folder + "v_p.dbf", "vp"));
         platform::DbGoTop();
         platform::DbDelete();
         platform::DbPack();
         platform::DbCloseArea("vp");
       }},
      {"pack, then the index rebuilt",
       [&] {
         ASSERT_TRUE(platform::DbUseArea(folder + "v_z.dbf", "vz"));
         platform::DbClearIndex();
         platform::DbGoTop();
         platform::DbDelete();
         platform::DbPack();
         platform::DbCloseArea("vz");
         platform::RebuildStructuralIndex(folder + "v_z", {{"lpp", "lpp"}, {"lpk", "lpp_ks"}});
       }},
      {"zap",
       [&] {
         auto t = platform::dbf::Table::Open(folder + "vat_ptu.dbf", true);
         ASSERT_NE(t, nullptr);
         ASSERT_TRUE(t->Zap());
       }},
      {"temporary order and a changed table's index",
       [&] {
         ASSERT_TRUE(platform::DbUseArea(folder + "ks_dok.dbf", "dok"));
         platform::FieldPut("dok", "z", "x");
         platform::OrdCreate(dir.str() + "/temp/av_p.ntx", "ntx", "str(lpp,10,0)");
         platform::DbCloseArea("dok");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FaultVfs recording(platform::fs::HostVfs());
    recording.Record(true);
    {
      struct Installed {
        explicit Installed(platform::fs::Vfs& v) { platform::fs::SetVfs(&v); }
        ~Installed() {
          // Files the platform keeps held were opened through this back end.
          platform::dbf::Table::ReleaseKeptHolds();
          platform::fs::SetVfs(nullptr);
        }
      } installed(recording);
      c.run();
    }
    bool renamed = false;
    for (const auto& e : recording.Events()) renamed = renamed || e.op == Op::Rename;
    EXPECT_TRUE(renamed) << "the case replaces a file";
    for (const auto& problem : OrderProblems(recording.Events(), recording.Host().folderSync)) ADD_FAILURE() << problem;
  }
}

// The same over every replacement of a whole run.
TEST(FlushOrderOfARun, EveryReplacementOfTheRun) {
  testsupport::TempDir dir;
  const auto root = dir / "pakiet";
  pkgbuild::Build(root, faultrun::WalkPackage());
  testsupport::ResetPlatform();
  const faultrun::ChildRun run = faultrun::RunInChild(root, faulttest::Plan{}, true);
  ASSERT_EQ(run.status, 0) << run.standardError;
  int renames = 0;
  for (const auto& e : run.events) renames += e.op == Op::Rename;
  EXPECT_GT(renames, 10);
  for (const auto& problem : OrderProblems(run.events, platform::fs::HostVfs().Host().folderSync))
    ADD_FAILURE() << problem;
}

}  // namespace
