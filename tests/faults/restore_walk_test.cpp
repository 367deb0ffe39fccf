// The undo of a repair, cut short: by a failure (a full disk, an I/O error)
// at every k-th file operation and at the first of each kind, or by a crash
// with each kind of power loss right after every operation that changes the
// disk (and after every 4k-th look-up). Each
// register and its archive are afterwards either both as before the undo or
// both as after it, once the next open has settled what the undo left; every
// order fits its table; and a second undo completes the first to the same
// files as an undo without a fault.
//
// WIRDAN_FAULT_STEP=k sets the step, WIRDAN_FAULT_WALK=all takes every point.
// Each disk a crash left is checked once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "faults/change_step.h"
#include "faults/disk_state.h"
#include "faults/fault_run.h"
#include "faults/walk_points.h"
#include "platform/error/error.h"
#include "support/testsupport.h"

namespace {

namespace stdfs = std::filesystem;
using faultrun::Files;
using faulttest::Loss;
using faulttest::Plan;

#ifndef WIRDAN_FAULT_STEP_DEFAULT
#define WIRDAN_FAULT_STEP_DEFAULT 40
#endif

constexpr int kCompany = 1;
constexpr int kCrashStatus = 86;

long long RestoreStep() {
  if (const char* all = std::getenv("WIRDAN_FAULT_WALK"); all && std::string(all) == "all") return 1;
  if (const char* step = std::getenv("WIRDAN_FAULT_STEP")) return std::max(1LL, std::atoll(step));
  // A restore makes fewer operations than a run: a finer step than the run's walk.
  return std::max(1, WIRDAN_FAULT_STEP_DEFAULT / 2);
}

// A register and its archive, as they lie.
Files Pair(const Files& all, const std::string& table) {
  Files pair;
  for (const std::string& name : {"firma1/" + table + ".dbf", "temp/usun/firma1_" + table + ".dbf"}) {
    auto it = all.find(name);
    if (it != all.end()) pair.insert(*it);
  }
  return pair;
}

// The package apart from the error log of a reported failure and the
// temporaries that a write cut short left in the archives' folder (the next
// write of that file removes them).
Files Settled(Files files) {
  files.erase("temp/error.log");
  for (auto it = files.begin(); it != files.end();)
    it = faultrun::IsWriterTemporary(stdfs::path(it->first).filename().string()) ? files.erase(it) : std::next(it);
  return files;
}

class RestoreWalk : public testsupport::PlatformTest {
 protected:
  void SetUp() override {
    testsupport::PlatformTest::SetUp();
    pkgbuild::Package p;
    pkgbuild::Company c = pkgbuild::Generate(kCompany, 24, 2, 2, 1);
    c.memoRegisters = true;
    // A document marked before the repair, linked to no duplicate.
    c.documents[3].z = std::string(1, '\x10');
    p.companies = {c};
    pkgbuild::Build(repaired_ / "pakiet", p);
    testsupport::ResetPlatform();
    ASSERT_EQ(faultrun::RunInChild(repaired_ / "pakiet", Plan{}).status, 0);
  }

  testsupport::TempDir repaired_;
};

TEST_F(RestoreWalk, ACutShortRestoreLeavesEachRegisterWithItsArchiveAsBeforeOrAsAfter) {
  const stdfs::path repairedRoot = repaired_ / "pakiet";
  const Files repaired = faultrun::ReadAll(repairedRoot);
  ASSERT_TRUE(repaired.count("temp/usun/firma1_v_p.dbf") && repaired.count("temp/usun/firma1_v_z.dbf"));

  faultrun::WalkDir work;
  const stdfs::path root = work / "pakiet";
  faultrun::CopyPackage(repairedRoot, root);
  const faultrun::ChildRun clean = faultrun::RunInChild(root, Plan{}, true, kCompany);
  ASSERT_EQ(clean.status, 0) << clean.standardError;
  const Files restored = faultrun::ReadAll(root);
  ASSERT_TRUE(faultrun::ConsistencyProblems(root).empty());
  ASSERT_GT(clean.operations, 20);

  const faultrun::FaultKind kinds[] = {
      {"disk full", Plan::Action::Fail, platform::kOsDiskFull, Loss::All},
      {"I/O error", Plan::Action::Fail, platform::kOsWriteFault, Loss::All},
      {"crash, nothing lost", Plan::Action::Crash, 0, Loss::Nothing},
      {"crash, every unflushed page lost", Plan::Action::Crash, 0, Loss::All},
      {"crash, random pages lost", Plan::Action::Crash, 0, Loss::RandomPages},
      {"crash, torn page", Plan::Action::Crash, 0, Loss::TornPage},
  };
  const long long step = RestoreStep();
  // What the next open and a second restore make of the disk the restore
  // left: each pair as before or as after, and the files of a restore
  // without a fault.
  int asBefore = 0, asAfter = 0;
  auto check = [&]() {
    std::vector<std::string> found;
    // The next open settles each pair and rebuilds an index left stale.
    for (const auto& p : faultrun::ConsistencyProblems(root)) found.push_back(p);
    const Files now = Settled(faultrun::ReadAll(root));
    for (const char* table : {"v_p", "v_z"}) {
      if (faultrun::Differences(Pair(repaired, table), Pair(now, table)).empty()) {
        ++asBefore;
      } else {
        ++asAfter;
        for (const auto& d : faultrun::Differences(Pair(restored, table), Pair(now, table)))
          found.push_back(std::string(table) + " neither as before nor as after: " + d);
      }
    }
    const faultrun::ChildRun second = faultrun::RunInChild(root, Plan{}, false, kCompany);
    if (second.status != 0) found.push_back("the second restore ended with " + std::to_string(second.status) + ": " +
                                            second.standardError);
    for (const auto& d : faultrun::Differences(restored, Settled(faultrun::ReadAll(root))))
      found.push_back("after a second restore: " + d);
    return found;
  };
  std::vector<std::string> told;  // each kind's line
  for (const faultrun::FaultKind& kind : kinds) {
    const long long first = 1 + (&kind - kinds) % step;
    const long long changeStep = faultrun::ChangeStep();
    const faultrun::WalkPoints walk = faultrun::PointsFor(kind, clean.events, kind.Crashes() && step > 1 ? 4 * step : step,
                                                          first, changeStep, &kind - kinds);
    if (kind.Crashes()) {
      EXPECT_GE(walk.changesVisited * changeStep, walk.changes - changeStep + 1);
      if (changeStep == 1) {
        EXPECT_EQ(walk.changesVisited, walk.changes);
      }
    }
    EXPECT_TRUE(walk.kindsMissed.empty()) << faultrun::Summary(kind.name, walk, kind.Crashes());
    faultrun::DiskStates disks;
    if (kind.Crashes()) disks.Left(1, 1, disks.KeyOf(repairedRoot));
    for (const faultrun::WalkPoint& point : walk.points) {
      SCOPED_TRACE(std::string(kind.name) + " at operation " + std::to_string(point.at));
      faultrun::CopyPackage(repairedRoot, root);
      const Plan plan = faultrun::PlanAt(kind, point, kCrashStatus);
      const faultrun::ChildRun run = faultrun::RunInChild(root, plan, false, kCompany);
      if (kind.Crashes()) {
        ASSERT_EQ(run.status, plan.crashStatus);
      } else {
        EXPECT_TRUE(run.status == 1 || run.status == 0) << run.status << run.standardError;
      }
      // A crash that left a disk checked before has its findings again; one
      // after look-ups only left the disk of the point it repeats.
      const std::string key = kind.Crashes() ? disks.KeyOf(root) : std::string();
      if (kind.Crashes()) {
        if (auto differs = disks.Left(point.at, point.repeats, key); !differs.empty()) ADD_FAILURE() << differs;
      }
      const std::vector<std::string>* before = kind.Crashes() ? disks.Found(key) : nullptr;
      std::vector<std::string> found = before ? *before : check();
      if (kind.Crashes() && !before) disks.Keep(key, found);
      for (const auto& f : found) ADD_FAILURE() << f;
      if (HasFailure()) return;
    }
    told.push_back("a restore of " + std::to_string(clean.operations) + " file operations, " +
                   faultrun::Summary(kind.name, walk, kind.Crashes()) +
                   (kind.Crashes() ? ", " + std::to_string(disks.Checked()) + " disks checked"
                                   : " (step " + std::to_string(step) + ")"));
  }
  faultrun::Tell("restore", told);
  // Both ends were reached: the walk went past the deciding step.
  EXPECT_GT(asBefore, 0);
  EXPECT_GT(asAfter, 0);
}

}  // namespace
