// A register and its structural index are replaced one after the other: a
// pack first, the index's rebuild after it. A crash between the two leaves a
// packed table beside the index of the unpacked one. A note beside the index,
// on disk before the table is replaced and gone once the index is written
// anew, makes the next open rebuild the index from the table.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "dbesys/dbesys.h"
#include "faults/fault_run.h"
#include "platform/settings/settings.h"
#include "platform/workarea/workarea.h"
#include "support/testsupport.h"

namespace {

namespace stdfs = std::filesystem;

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

}  // namespace
