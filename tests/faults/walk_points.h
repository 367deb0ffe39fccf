// Which points of a run's operations a walk visits. A point is an operation's
// number, counted from 1: the fault is given there, before the operation is
// done.
//
// A crash at point p leaves the disk that operations 1 to p-1 made. So only
// the points right after an operation that changes the disk (see
// faulttest::ChangesDisk) give a disk that no earlier point gave; a point
// after a look-up repeats the disk of the first point of its run of look-ups
// (the one right after the last change, or point 1). A crash walk visits
// every point after a change, and of the look-ups only every step-th and one
// after the first look-up of each kind of operation, which prove that the
// disk there is the one of the point they repeat.
//
// An injected failure differs by the operation it is given at, not by the
// disk: a failure walk visits every step-th point, and the first operation of
// each kind that the step does not reach.
#pragma once

#include <string>
#include <vector>

#include "support/fault_vfs.h"

namespace faultrun {

struct WalkPoint {
  long long at = 0;
  // Crash walks: the point whose disk this one repeats (itself after a change).
  long long repeats = 0;
};

struct WalkPoints {
  std::vector<WalkPoint> points;  // in order
  long long changes = 0;          // operations that change the disk, with a point after them
  long long changesVisited = 0;   // points right after one of them
  long long lookups = 0;          // points after a look-up (or before every operation) visited
  std::vector<std::string> kinds; // the kinds of operation the walk reaches (an open of a new file apart)
  std::vector<std::string> kindsMissed;  // kinds of the run's operations that it does not reach
};

// One kind of fault a walk gives at its points.
struct FaultKind {
  const char* name;
  faulttest::Plan::Action action;
  int osCode;
  faulttest::Loss loss;
  bool Crashes() const { return action == faulttest::Plan::Action::Crash; }
};

// The plan that gives the kind's fault at the point. A random loss is seeded
// by the point whose disk the crash repeats: a crash after look-ups loses
// what the crash at that point lost.
faulttest::Plan PlanAt(const FaultKind& kind, const WalkPoint& point, int crashStatus);

// The kind of operation an event is, as the walks tell them apart.
std::string KindOf(const faulttest::Event& e);

// Points of a crash walk over a run's events. Look-up points are every
// step-th operation from first, and the point after the first look-up of each
// kind. Of the points after a change, every changeStep-th from the
// changeFirst-th (counted from 0), and the one after the first change of each
// kind: with a changeStep of 1 all of them, and changeStep walks with the
// firsts 0 to changeStep-1 together visit all.
WalkPoints CrashPoints(const std::vector<faulttest::Event>& events, long long step, long long first,
                       long long changeStep = 1, long long changeFirst = 0);

// Points of a failure walk: every step-th operation from first, and the first
// operation of each kind that those miss.
WalkPoints FailurePoints(const std::vector<faulttest::Event>& events, long long step, long long first);

// The points for the kind: CrashPoints for a crash, FailurePoints otherwise.
WalkPoints PointsFor(const FaultKind& kind, const std::vector<faulttest::Event>& events, long long step,
                     long long first, long long changeStep = 1, long long changeFirst = 0);

// One point alone (WIRDAN_FAULT_AT), as the crash walk counts it.
WalkPoints OnePoint(const std::vector<faulttest::Event>& events, long long at);

// The line a walk prints about the points it visited.
std::string Summary(const std::string& kind, const WalkPoints& walk, bool crash);

// Prints a walk's lines and keeps them in the build folder's walk-summary/
// as <name>.txt (replacing what an earlier run kept there), where make test
// and make asan show them after the suite.
void Tell(const std::string& name, const std::vector<std::string>& lines);

}  // namespace faultrun
