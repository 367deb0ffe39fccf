// The points the walks choose on a small list of operations, and the names
// a disk's key leaves the process and clock out of.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "faults/disk_state.h"
#include "faults/walk_points.h"

namespace {

using faulttest::Event;
using faulttest::Op;

// 1 Stat, 2 Open (new file), 3 Write, 4 Read, 5 Stat, 6 Sync, 7 ListFolder,
// 8 Stat, 9 Rename, 10 Stat, 11 ListFolder, 12 Write.
std::vector<Event> Operations() {
  return {{Op::Stat, "a", ""},       {Op::Open, "a.t", "create"}, {Op::Write, "a.t", ""},
          {Op::Read, "a.t", ""},     {Op::Stat, "b", ""},         {Op::Sync, "a.t", ""},
          {Op::ListFolder, ".", ""}, {Op::Stat, "c", ""},         {Op::Rename, "a.t", "a"},
          {Op::Stat, "a", ""},       {Op::ListFolder, ".", ""},   {Op::Write, "a", ""}};
}

std::vector<std::pair<long long, long long>> AtAndRepeats(const faultrun::WalkPoints& walk) {
  std::vector<std::pair<long long, long long>> out;
  for (const auto& p : walk.points) out.emplace_back(p.at, p.repeats);
  return out;
}

TEST(WalkPoints, ACrashWalkVisitsThePointAfterEveryChangeAndRepeatsOnlyItsDisk) {
  // The changes 2, 3, 6 and 9 are followed by the points 3, 4, 7 and 10; the
  // last operation has no point after it. Of the look-ups: every 5th from 1
  // (1, 6, 11) and the point after the first of each kind (Stat 1 -> 2,
  // Read 4 -> 5, ListFolder 7 -> 8).
  const auto walk = faultrun::CrashPoints(Operations(), 5, 1);
  const std::vector<std::pair<long long, long long>> expected = {{1, 1}, {2, 1}, {3, 3}, {4, 4},  {5, 4},
                                                                 {6, 4}, {7, 7}, {8, 7}, {10, 10}, {11, 10}};
  EXPECT_EQ(AtAndRepeats(walk), expected);
  EXPECT_EQ(walk.changes, 4);
  EXPECT_EQ(walk.changesVisited, 4);
  EXPECT_EQ(walk.lookups, 6);
  EXPECT_TRUE(walk.kindsMissed.empty());
}

TEST(WalkPoints, CrashWalksThatShareTheChangesVisitEveryOneTogether) {
  // Changes 2 (a new file), 3 and 12 (writes), 6 (a sync), 9 (a rename), 13
  // (a write): with every 2nd change the walk from 0 takes the points after
  // 2, 6 and 12, the one from 1 those after 3, 9 and 13, and each the first
  // change of every kind (2, 3, 6, 9): together all six.
  std::vector<Event> run = Operations();
  run.push_back({Op::Write, "a", ""});
  run.push_back({Op::Stat, "a", ""});
  std::vector<long long> together;
  for (long long first : {0, 1}) {
    const auto walk = faultrun::CrashPoints(run, 100, 1, 2, first);
    EXPECT_EQ(walk.changes, 6);
    std::vector<long long> after;
    for (const auto& p : walk.points)
      if (p.at == p.repeats && p.at > 1) after.push_back(p.at - 1);
    EXPECT_EQ(after, first == 0 ? (std::vector<long long>{2, 3, 6, 9, 12}) : (std::vector<long long>{2, 3, 6, 9, 13}));
    EXPECT_EQ(walk.changesVisited, 5);
    EXPECT_TRUE(walk.kindsMissed.empty());
    together.insert(together.end(), after.begin(), after.end());
  }
  std::sort(together.begin(), together.end());
  together.erase(std::unique(together.begin(), together.end()), together.end());
  EXPECT_EQ(together, (std::vector<long long>{2, 3, 6, 9, 12, 13}));
}

TEST(WalkPoints, AFailureWalkReachesEveryKindOfOperation) {
  // Every 6th from 2 (2, 8) gives Open (new file) and Stat; the first of
  // every other kind is added, a plain open apart from one of a new file.
  std::vector<Event> run = Operations();
  run.push_back({Op::Open, "a", ""});
  const auto walk = faultrun::FailurePoints(run, 6, 2);
  std::vector<long long> at;
  for (const auto& p : walk.points) at.push_back(p.at);
  EXPECT_EQ(at, (std::vector<long long>{2, 3, 4, 6, 7, 8, 9, 13}));
  EXPECT_TRUE(walk.kindsMissed.empty());
  EXPECT_EQ(walk.kinds.size(), 8u);
}

TEST(DiskStates, TemporariesAreToldByTheirTargetAlone) {
  const struct {
    const char* text;
    const char* key;
  } cases[] = {
      {"firma1/v_p.cdx.4711-7-65f3a2b1-0.tmp", "firma1/v_p.cdx.(temporary)"},
      {"/w/a.dbf\r\n/w/a.dbf.12-0-ff-1.tmp\r\n300\r\n/w/b.fpt.12-1-ff-0.tmp\r\n",
       "/w/a.dbf\r\n/w/a.dbf.(temporary)\r\n300\r\n/w/b.fpt.(temporary)\r\n"},
      // Not of the writer's form: as they are.
      {"a.12-3-ff.tmp", "a.12-3-ff.tmp"},
      {"a.12-3-fg-0.tmp", "a.12-3-fg-0.tmp"},
      {"a.x12-3-ff-0.tmp", "a.x12-3-ff-0.tmp"},
      {"a.tmp", "a.tmp"},
      {"v_p.dbf", "v_p.dbf"},
  };
  for (const auto& c : cases) EXPECT_EQ(faultrun::WithoutProcessAndClock(c.text), c.key) << c.text;
}

}  // namespace
