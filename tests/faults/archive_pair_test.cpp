// A pack with an archive changes two files that belong together: the register
// and the archive of the entries it removes. The deletions stay out of the old
// register until the packed one takes its name; the new archive is ready and
// on disk before the pack and takes its name after it; a note beside the
// register tells the next open which way to settle a crash in between.
// Crashed at every file operation of the deletions and the pack, with each
// kind of power loss, the pair is afterwards either as before (the register
// untouched, no archive) or as after (the packed register and the archive
// with the removed records once).
#include <gtest/gtest.h>

#include "dbesys/dbesys.h"
#include "faults/fault_run.h"
#include "platform/fs/fs.h"
#include "platform/settings/settings.h"
#include "platform/workarea/workarea.h"
#include "support/testsupport.h"

namespace {

namespace stdfs = std::filesystem;
using faultrun::Files;
using faulttest::Loss;
using faulttest::Plan;

class ArchivePair : public testsupport::PlatformTest {
 protected:
  void SetUp() override {
    testsupport::PlatformTest::SetUp();
    pkgbuild::Package p;
    pkgbuild::Company c = pkgbuild::Generate(1, 30, 2, 2, 1);
    c.memoRegisters = true;
    p.companies = {c};
    pkgbuild::Build(pristine_.path(), p);
    stdfs::create_directories(pristine_ / "temp" / "usun");
    testsupport::ResetPlatform();
  }

  // In a child under the fault back end: the register opened, four entries
  // deleted (one of them twice over: deleted, recalled, deleted), the pack
  // with the archive. Answers the exit status; ops receives how many file
  // operations the deletions and the pack made.
  int DeleteAndPack(const stdfs::path& root, const Plan& plan, long long* ops = nullptr) {
    return faultrun::ChangeInChild(
        plan,
        [&] {
          if (!platform::DbUseArea((root / "firma1" / "v_p.dbf").string(), "vp")) return false;
          platform::DbClearIndex();
          return true;
        },
        [&] {
          for (std::uint32_t r : {2u, 5u, 9u, 17u}) {
            platform::DbGoto(r);
            platform::DbDelete();
            if (r == 9) {
              platform::DbRecall();
              platform::DbDelete();
            }
          }
          platform::DbPack((root / "temp" / "usun" / "firma1_v_p.dbf").string());
          platform::DbCloseArea("vp");
        },
        ops);
  }

  // The register and what lies beside it in the archive's folder.
  static Files Pair(const stdfs::path& root) {
    Files pair;
    for (const auto& [name, bytes] : faultrun::ReadAll(root))
      if (name.rfind("firma1/v_p.", 0) == 0 || name.rfind("temp/usun/", 0) == 0) pair[name] = bytes;
    return pair;
  }

  testsupport::TempDir pristine_;
};

TEST_F(ArchivePair, ACrashAnywhereLeavesBothAsBeforeOrBothAsAfter) {
  testsupport::TempDir work;
  const stdfs::path root = work / "pakiet";
  faultrun::CopyPackage(pristine_.path(), root);
  const Files before = Pair(root);
  long long ops = 0;
  ASSERT_EQ(DeleteAndPack(root, Plan{}, &ops), 0);
  ASSERT_GT(ops, 10);
  // The index rebuild the pass does after the pack is not part of the pair
  // (nor the old index, set aside until then).
  Files after = Pair(root);
  after.erase("firma1/v_p.cdx");
  after.erase("firma1/v_p.cdx.old");
  after.erase("firma1/v_p.cdx.rebuild");
  ASSERT_EQ(after.count("temp/usun/firma1_v_p.dbf"), 1u);
  ASSERT_EQ(after.count("temp/usun/firma1_v_p.dbt") + after.count("temp/usun/firma1_v_p.fpt"), 1u);

  int asBefore = 0, asAfter = 0;
  for (Loss loss : {Loss::Nothing, Loss::All, Loss::RandomPages, Loss::TornPage}) {
    for (long long at = 1; at <= ops; ++at) {
      SCOPED_TRACE(std::string(faulttest::LossName(loss)) + " at operation " + std::to_string(at));
      faultrun::CopyPackage(pristine_.path(), root);
      Plan plan;
      plan.action = Plan::Action::Crash;
      plan.at = at;
      plan.loss = loss;
      plan.seed = static_cast<unsigned>(at);
      ASSERT_EQ(DeleteAndPack(root, plan), plan.crashStatus);
      // The next open settles the pair (and rebuilds the index).
      EXPECT_TRUE(faultrun::ConsistencyProblems(root).empty());
      Files now = Pair(root);
      now.erase("firma1/v_p.cdx");
      Files expected = before;
      expected.erase("firma1/v_p.cdx");
      // A temporary that a write of the archive left when it was cut short
      // goes with the next write of the archive (the whole-run walk shows it).
      Files kept = now;
      for (auto it = kept.begin(); it != kept.end();)
        it = it->first.rfind("temp/usun/", 0) == 0 && faultrun::IsWriterTemporary(stdfs::path(it->first).filename().string())
                 ? kept.erase(it)
                 : std::next(it);
      if (faultrun::Differences(expected, kept).empty()) {
        ++asBefore;
      } else {
        ++asAfter;
        for (const auto& d : faultrun::Differences(after, now)) ADD_FAILURE() << "neither as before nor as after: " << d;
      }
    }
  }
  // Both ends were reached: the walk went past the pack's one deciding step.
  EXPECT_GT(asBefore, 0);
  EXPECT_GT(asAfter, 0);
}

}  // namespace
