// A crash or a failed replacement can leave a temporary as large as the table
// beside it. The next exclusive open of the table removes the temporaries its
// writers leave (of the table, of its structural index, of an index file it
// writes), recognised by exactly the writer's pattern, and no other file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "dbesys/dbesys.h"
#include "faults/fault_run.h"
#include "orvel_lib/orvel_lib.h"
#include "platform/dbf/table.h"
#include "platform/fs/fs.h"
#include "platform/settings/settings.h"
#include "platform/workarea/workarea.h"
#include "support/testsupport.h"

namespace {

namespace stdfs = std::filesystem;
using faultrun::Files;

std::vector<std::string> Names(const stdfs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Leftovers : public testsupport::PlatformTest {
 protected:
  void SetUp() override {
    testsupport::PlatformTest::SetUp();
    pkgbuild::Package p;
    p.companies = {pkgbuild::Generate(1, 20, 1, 2, 1)};
    pkgbuild::Build(dir_.path(), p);
    testsupport::ResetPlatform();
    dbeSys();
    folder_ = dir_ / "firma1";
  }
  testsupport::TempDir dir_;
  stdfs::path folder_;
};

TEST_F(Leftovers, ExclusiveOpenRemovesExactlyTheWritersTemporaries) {
  const std::string big(64 * 1024, 'x');
  const std::vector<std::string> leftovers = {
      "v_p.dbf.4242-0-6b2591aa-0.tmp",   // the table's
      "v_p.dbf.7-12-0-3.tmp",
      "v_p.cdx.4242-1-6b2591ab-0.tmp",   // its structural index's
      "v_p.cdx.rebuild.4242-2-6b2591ab-0.tmp",
  };
  const std::vector<std::string> others = {
      "v_p.dbf.tmp",                       // not the pattern
      "v_p.dbf.4242-0-6B2591AA-0.tmp",     // upper-case hex: not what the writer makes
      "v_p.dbf.4242-0-6b2591aa.tmp",       // a part missing
      "v_p.dbf.4242-0-6b2591aa-0-1.tmp",   // a part too many
      "v_p.dbf.4242--6b2591aa-0.tmp",      // an empty part
      "v_p.dbf.4242-0-6b2591aa-0.tmp.bak",
      "xv_p.dbf.4242-0-6b2591aa-0.tmp",    // another file's
      "v_z.dbf.4242-0-6b2591aa-0.tmp",
      "V_P.DBF.4242-0-6b2591aa-0.tmp",     // another spelling: not this writer's
      "v_p.dbf.a242-0-6b2591aa-0.tmp",
  };
  for (const auto& n : leftovers) testsupport::WriteFile(folder_ / n, big);
  for (const auto& n : others) testsupport::WriteFile(folder_ / n, "keep");
  auto before = Names(folder_);

  // Shared use: a writer elsewhere may be at work, nothing is touched.
  platform::Set(platform::kSetExclusive, false);
  ASSERT_TRUE(platform::DbUseArea((folder_ / "v_p.dbf").string(), "vp"));
  platform::DbCloseArea("vp");
  EXPECT_EQ(Names(folder_), before);

  platform::Set(platform::kSetExclusive, true);
  ASSERT_TRUE(platform::DbUseArea((folder_ / "v_p.dbf").string(), "vp"));
  platform::DbCloseArea("vp");
  auto after = Names(folder_);
  for (const auto& n : leftovers) EXPECT_EQ(std::count(after.begin(), after.end(), n), 0) << n;
  for (const auto& n : others) EXPECT_EQ(std::count(after.begin(), after.end(), n), 1) << n;
  EXPECT_EQ(after.size(), before.size() - leftovers.size());
  for (const auto& n : others) EXPECT_EQ(testsupport::ReadFile(folder_ / n), "keep") << n;
}

// A temporary order's file left half-written goes when the order is next
// written, as at the next run's scan.
TEST_F(Leftovers, WrittenIndexFileRemovesItsOwnTemporaries) {
  stdfs::create_directories(dir_ / "temp");
  testsupport::WriteFile(dir_ / "temp" / "av_p.ntx.99-3-6b2591aa-0.tmp", std::string(8192, 'x'));
  testsupport::WriteFile(dir_ / "temp" / "av_z.ntx.99-3-6b2591aa-0.tmp", "keep");
  platform::Set(platform::kSetExclusive, true);
  ASSERT_TRUE(platform::DbUseArea((folder_ / "v_p.dbf").string(), "vp"));
  platform::OrdCreate((dir_ / "temp" / "av_p.ntx").string(), "ntx", "str(lpp,10,0)+kor_fisk");
  platform::DbCloseArea("vp");
  EXPECT_EQ(Names(dir_ / "temp"), (std::vector<std::string>{"av_p.ntx", "av_z.ntx.99-3-6b2591aa-0.tmp"}));
}

// The run report and the error log: the next write of each removes what a
// write of it that was cut short left, and nothing else.
TEST_F(Leftovers, WrittenReportAndLogRemoveTheirOwnTemporaries) {
  const stdfs::path temp = dir_ / "temp";
  stdfs::create_directories(temp);
  for (const char* n : {"raport.txt.77-0-6b2591aa-0.tmp", "error.log.77-1-6b2591aa-0.tmp"})
    testsupport::WriteFile(temp / n, std::string(8192, 'x'));
  for (const char* n : {"raport.txt.tmp", "raport.txt.77-0-6b2591aa.tmp", "xraport.txt.77-0-6b2591aa-0.tmp"})
    testsupport::WriteFile(temp / n, "keep");
  testsupport::ChangeDir cd(dir_.path());
  ASSERT_TRUE(orvel::WRITEFILE(".\\temp\\raport.txt", "Firma1 (S) usunietych rekordow (2) \r\n"));
  EXPECT_EQ(Names(temp), (std::vector<std::string>{"error.log.77-1-6b2591aa-0.tmp", "raport.txt",
                                                   "raport.txt.77-0-6b2591aa.tmp", "raport.txt.tmp",
                                                   "xraport.txt.77-0-6b2591aa-0.tmp"}));
  ASSERT_TRUE(orvel::WRITEFILE(".\\temp\\error.log", "log"));
  EXPECT_EQ(Names(temp), (std::vector<std::string>{"error.log", "raport.txt", "raport.txt.77-0-6b2591aa.tmp",
                                                   "raport.txt.tmp", "xraport.txt.77-0-6b2591aa-0.tmp"}));
}

// A real one: the process dies while the packed copy is being written; the
// next run's open of the register removes what it left.
TEST_F(Leftovers, TemporaryOfAPackCutShortGoesAtTheNextRun) {
  const Files before = faultrun::ReadAll(folder_);
  faulttest::Plan plan;
  plan.action = faulttest::Plan::Action::Crash;
  // The second flush of the pack is the packed copy's (the first is the note
  // beside the index): written, not yet flushed.
  plan.kind = faulttest::Op::Sync;
  plan.at = 2;
  plan.loss = faulttest::Loss::Nothing;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    faulttest::FaultVfs vfs(platform::fs::HostVfs());
    platform::Set(platform::kSetExclusive, true);
    platform::DbUseArea((folder_ / "v_p.dbf").string(), "vp");
    platform::DbGoTop();
    platform::DbDelete();
    vfs.SetPlan(plan);
    platform::fs::SetVfs(&vfs);
    platform::DbPack();
    ::_exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), plan.crashStatus);
  std::vector<std::string> temporaries;
  for (const auto& n : Names(folder_))
    if (faultrun::IsWriterTemporary(n) && n.rfind("v_p.dbf.", 0) == 0) temporaries.push_back(n);
  ASSERT_EQ(temporaries.size(), 1u) << "the crash left the packed copy beside the table";
  EXPECT_EQ(faultrun::ReadAll(folder_).at("v_p.dbf"), before.at("v_p.dbf")) << "the table is as it was";

  platform::Set(platform::kSetExclusive, true);
  ASSERT_TRUE(platform::DbUseArea((folder_ / "v_p.dbf").string(), "vp"));
  platform::DbCloseArea("vp");
  for (const auto& n : Names(folder_)) EXPECT_FALSE(faultrun::IsWriterTemporary(n)) << n;
}

}  // namespace
