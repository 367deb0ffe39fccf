/*
 * Picks the operations of a run at which a walk gives its fault, turns each pick into a plan and
 * reports what the picks covered. The run's events go through PointsFor to the crash or the
 * failure chooser, PlanAt builds the plan for one chosen point, and Summary and Tell report the
 * coverage. Points count from 1 but events are indexed from 0: operation p is events[p - 1], and
 * the one a crash at p comes right after is events[p - 2].
 */
#include "faults/walk_points.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace faultrun {

using faulttest::ChangesDisk;
using faulttest::Event;

// Kinds are compared as text, so without the suffix a plain open would count as having covered the
// creation of a file.
std::string KindOf(const Event& e) {
  std::string kind = faulttest::OpName(e.op);
  if (e.op == faulttest::Op::Open && e.to == "create") kind += " (new file)";
  return kind;
}

namespace {

// The kinds of the events, and which of them the points reach (the operation
// a point gives its fault at, or for a crash the one just done before it).
void CountKinds(const std::vector<Event>& events, const std::set<long long>& reached, WalkPoints& walk) {
  std::set<std::string> all, hit;
  for (const Event& e : events) all.insert(KindOf(e));
  for (long long n : reached) hit.insert(KindOf(events[static_cast<std::size_t>(n - 1)]));
  walk.kinds.assign(hit.begin(), hit.end());
  // Needs both ranges sorted, which std::set gives. Since hit is a subset of all, the kinds
  // reached and missed add up to the run's kinds.
  std::set_difference(all.begin(), all.end(), hit.begin(), hit.end(), std::back_inserter(walk.kindsMissed));
}

}  // namespace

WalkPoints CrashPoints(const std::vector<Event>& events, long long step, long long first, long long changeStep,
                       long long changeFirst) {
  const auto n = static_cast<long long>(events.size());
  auto changes = [&](long long op) { return op >= 1 && ChangesDisk(events[static_cast<std::size_t>(op - 1)]); };
  std::set<long long> at;
  WalkPoints walk;
  changeStep = std::max(1LL, changeStep);
  std::set<std::string> changeKinds;  // the first change of each kind is always followed by a crash
  for (long long p = 2; p <= n; ++p)
    if (changes(p - 1)) {
      const bool first = changeKinds.insert(KindOf(events[static_cast<std::size_t>(p - 2)])).second;
      // Here walk.changes is still this change's index from 0. It also counts changes taken for
      // their kind, so walks with different changeFirst share one numbering. With changeStep 2 and
      // changeFirst 0, changes 2, 3, 6, 9 and 12 have indexes 0 to 4: 2, 6 and 12 go in by index,
      // 3 and 9 only as the first of their kind.
      if (first || walk.changes % changeStep == changeFirst % changeStep) at.insert(p);
      ++walk.changes;
    }
  // Counted before the look-up points join the same set.
  walk.changesVisited = static_cast<long long>(at.size());
  std::set<long long> lookups;
  for (long long p = std::max(1LL, first); p <= n; p += std::max(1LL, step))
    if (!changes(p - 1)) lookups.insert(p);
  std::set<std::string> seen;
  for (long long op = 1; op < n; ++op) {
    if (changes(op)) continue;
    if (seen.insert(KindOf(events[static_cast<std::size_t>(op - 1)])).second) lookups.insert(op + 1);
  }
  walk.lookups = static_cast<long long>(lookups.size());
  at.insert(lookups.begin(), lookups.end());
  long long repeats = 1;
  std::set<long long> done;  // the operations just done before the points
  for (long long p : at) {
    // Points ascend, so the search back can stop at the previous result. With changes 3 and 6,
    // point 6 finds no later change and keeps 4, while point 7 becomes its own.
    for (long long q = p; q > repeats; --q)
      if (changes(q - 1)) {
        repeats = q;
        break;
      }
    walk.points.push_back(WalkPoint{p, repeats});
    if (p > 1) done.insert(p - 1);
  }
  CountKinds(events, done, walk);
  return walk;
}

WalkPoints FailurePoints(const std::vector<Event>& events, long long step, long long first) {
  const auto n = static_cast<long long>(events.size());
  std::set<long long> at;
  for (long long p = std::max(1LL, first); p <= n; p += std::max(1LL, step)) at.insert(p);
  std::set<std::string> reached;
  for (long long p : at) reached.insert(KindOf(events[static_cast<std::size_t>(p - 1)]));
  // Ascending order makes each added point the earliest operation of its kind.
  for (long long p = 1; p <= n; ++p)
    if (reached.insert(KindOf(events[static_cast<std::size_t>(p - 1)])).second) at.insert(p);
  WalkPoints walk;
  for (long long p : at) walk.points.push_back(WalkPoint{p, p});
  CountKinds(events, at, walk);
  return walk;
}

WalkPoints PointsFor(const FaultKind& kind, const std::vector<Event>& events, long long step, long long first,
                     long long changeStep, long long changeFirst) {
  return kind.Crashes() ? CrashPoints(events, step, first, changeStep, changeFirst)
                        : FailurePoints(events, step, first);
}

faulttest::Plan PlanAt(const FaultKind& kind, const WalkPoint& point, int crashStatus) {
  faulttest::Plan plan;
  plan.action = kind.action;
  plan.at = point.at;
  plan.osCode = kind.osCode;
  plan.loss = kind.loss;
  plan.seed = static_cast<unsigned>(point.repeats);
  plan.crashStatus = crashStatus;
  return plan;
}

WalkPoints OnePoint(const std::vector<Event>& events, long long at) {
  WalkPoints walk;
  // Here at may exceed the number of events by one at most, or the look back reads past the end.
  long long repeats = std::max(1LL, at);
  while (repeats > 1 && !ChangesDisk(events[static_cast<std::size_t>(repeats - 2)])) --repeats;
  walk.points.push_back(WalkPoint{at, repeats});
  return walk;
}

std::string Summary(const std::string& kind, const WalkPoints& walk, bool crash) {
  std::string s = kind + ": ";
  if (crash) {
    s += "changing points visited " + std::to_string(walk.changesVisited) + " of " + std::to_string(walk.changes) +
         ", look-up points " + std::to_string(walk.lookups);
  } else {
    s += std::to_string(walk.points.size()) + " points";
  }
  s += ", kinds of operation reached " + std::to_string(walk.kinds.size()) + " of " +
       std::to_string(walk.kinds.size() + walk.kindsMissed.size());
  for (const auto& missed : walk.kindsMissed) s += " (missed: " + missed + ")";
  return s;
}

void Tell(const std::string& name, const std::vector<std::string>& lines) {
  for (const auto& line : lines) std::printf("[ walk     ] %s\n", line.c_str());
  std::fflush(stdout);
  const std::filesystem::path folder = std::filesystem::path(WIRDAN_BUILD_DIR) / "walk-summary";
  std::error_code ec;
  // A folder or file that can't be made raises no error here; the lines are already printed.
  std::filesystem::create_directories(folder, ec);
  std::ofstream out(folder / (name + ".txt"), std::ios::trunc);
  for (const auto& line : lines) out << line << '\n';
}

}  // namespace faultrun
