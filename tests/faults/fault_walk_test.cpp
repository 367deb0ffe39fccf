// The whole run, walked point by point. A failure (disk full, I/O error,
// access denied) is given at every k-th file operation of a run and at the
// first operation of each kind; a short write at every write; and the
// machine "loses power" right after every operation that changes the disk
// (and after every 4k-th look-up, whose disk must be the one a crash right
// after the last change left). WIRDAN_FAULT_WALK=all takes every point,
// WIRDAN_FAULT_STEP=k sets the step. Afterwards every table opens and agrees
// with its indexes, every table holds either its entries from before the run
// or the repaired ones, a failure was reported and nothing more was written,
// and after a crash a second run leaves the same files as a run without a
// fault. Each disk a crash left is checked once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "faults/change_step.h"
#include "faults/disk_state.h"
#include "faults/fault_run.h"
#include "faults/walk_points.h"
#include "platform/dbf/table.h"
#include "platform/error/error.h"
#include "support/testsupport.h"

#ifndef WIRDAN_FAULT_STEP_DEFAULT
#define WIRDAN_FAULT_STEP_DEFAULT 40
#endif

namespace {

using faultrun::Files;
using faulttest::Loss;
using faulttest::Op;
using faulttest::Plan;

constexpr int kCrashStatus = 86;

struct Baseline {
  faultrun::WalkDir dir;
  std::filesystem::path package;  // as built, never run on
  Files pristine;
  Files repaired;
  faultrun::Entries before;
  faultrun::Entries after;
  long long operations = 0;
  long long writes = 0;
  std::vector<faulttest::Event> events;
};

Baseline* baseline = nullptr;

long long Step() {
  if (const char* all = std::getenv("WIRDAN_FAULT_WALK"); all && std::string(all) == "all") return 1;
  if (const char* step = std::getenv("WIRDAN_FAULT_STEP")) return std::max(1LL, std::atoll(step));
  return WIRDAN_FAULT_STEP_DEFAULT;
}

// One kind of fault the walk gives at its points.
struct Kind {
  faultrun::FaultKind fault;
  bool writesOnly;  // counted over the writes, not over every operation
  int offset;       // where in the step this kind starts, in eighths
};

std::ostream& operator<<(std::ostream& os, const Kind& k) { return os << k.fault.name; }

class FaultWalk : public ::testing::TestWithParam<Kind> {
 public:
  static void SetUpTestSuite() {
    baseline = new Baseline;
    baseline->package = baseline->dir / "przed";
    pkgbuild::Build(baseline->package, faultrun::WalkPackage());
    testsupport::ResetPlatform();
    const auto root = baseline->dir / "pakiet";
    faultrun::CopyPackage(baseline->package, root);
    baseline->pristine = faultrun::ReadAll(root);
    baseline->before = faultrun::VisibleEntries(root);
    faultrun::ChildRun clean = faultrun::RunInChild(root, Plan{}, true);
    ASSERT_EQ(clean.status, 0) << clean.standardError;
    baseline->operations = clean.operations;
    baseline->events = clean.events;
    for (const auto& e : clean.events) baseline->writes += e.op == Op::Write;
    baseline->repaired = faultrun::ReadAll(root);
    baseline->after = faultrun::VisibleEntries(root);
  }
  static void TearDownTestSuite() {
    delete baseline;
    baseline = nullptr;
  }
};

namespace stdfs = std::filesystem;

// How many records of the table are flagged for deletion.
std::uint32_t Flagged(const stdfs::path& table) {
  auto t = platform::dbf::Table::Open(table.string(), false);
  if (!t) return 0;
  std::uint32_t n = 0;
  for (std::uint32_t i = 1; i <= t->RecCount(); ++i) n += t->Read(i) && t->IsDeleted();
  t->Close();
  return n;
}

// Every table holds its entries from before the run or the repaired ones. A
// register holds the repaired ones only once it is packed (no record flagged
// is left in it): an entry leaves the visible register only with the pack
// that keeps its copy in the archive, never as a flag alone.
void CheckEntries(const stdfs::path& root, std::vector<std::string>& problems) {
  for (const auto& [table, now] : faultrun::VisibleEntries(root)) {
    const auto b = baseline->before.find(table);
    const auto a = baseline->after.find(table);
    const bool asBefore = b != baseline->before.end() && b->second == now;
    const bool asAfter = a != baseline->after.end() && a->second == now;
    if (!asBefore && !asAfter) problems.push_back(table + " holds neither its old nor its repaired entries");
    const bool isRegister = table.rfind("temp/", 0) != 0 && stdfs::path(table).parent_path() != "" &&
                            (stdfs::path(table).filename() == "v_p.dbf" || stdfs::path(table).filename() == "v_z.dbf");
    if (isRegister && !asBefore && Flagged(root / table) != 0)
      problems.push_back(table + " hides entries by their flags alone, not packed");
  }
}

// First as another engine finds the files (no note acted on), then as the
// next run opens them.
void CheckConsistent(const stdfs::path& root, std::vector<std::string>& problems) {
  for (auto& p : faultrun::InChild([&] {
         std::vector<std::string> found;
         for (auto& stale : faultrun::StaleIndexProblemsHere(root)) found.push_back("as another engine reads it: " + stale);
         for (auto& q : faultrun::ConsistencyProblemsHere(root)) found.push_back(std::move(q));
         return found;
       }))
    problems.push_back(std::move(p));
}

// A register and its archive of removed entries change together. Once the
// next open of the register has settled what the run left (the consistency
// check opens every table as a run would), a packed register (the repaired
// one) has the archive of a run without a fault, and one that was not packed
// the archive from before the run (none): nothing of the archive's new
// content lost, none of it twice. (A run that failed before its pack closes
// the register without its deletions: see CheckEntries.)
void CheckArchives(const Files& now, std::vector<std::string>& problems) {
  const std::string folder = "temp/usun/";
  for (const auto& [name, bytes] : baseline->repaired) {
    if (name.rfind(folder, 0) != 0 || stdfs::path(name).extension() != ".dbf") continue;
    // temp/usun/firma12_v_p.dbf archives firma12/v_p.dbf.
    const std::string stem = stdfs::path(name).stem().string();
    const std::size_t cut = stem.find('_');
    const std::string table = stem.substr(0, cut) + "/" + stem.substr(cut + 1) + ".dbf";
    const auto held = now.find(table);
    if (held == now.end()) {
      problems.push_back(table + " is missing beside its archive");
      continue;
    }
    const bool packed = faultrun::Differences({{table, baseline->repaired.at(table)}}, {*held}).empty();
    const Files& from = packed ? baseline->repaired : baseline->pristine;
    const std::string prefix = folder + stem + ".";
    Files expected, actual;
    for (const auto& [n, b] : from)
      if (n.rfind(prefix, 0) == 0) expected[n] = b;
    // A temporary that a write cut short left is for the next write of the
    // archive to remove (the second run shows that it does).
    for (const auto& [n, b] : now)
      if (n.rfind(prefix, 0) == 0 && !faultrun::IsWriterTemporary(stdfs::path(n).filename().string())) actual[n] = b;
    for (auto& d : faultrun::Differences(expected, actual))
      problems.push_back(std::string("beside ") + (packed ? "the packed " : "the unpacked ") + table + ": " + d);
  }
}

// The list of removed entries that a run cut short left: absent, or whole
// lines of the list of a run without a fault, from its start (a register's
// lines come after its pack, so the last registers' lines may be missing; the
// next run adds them), and naming only entries of registers that were packed.
void CheckList(const Files& now, std::vector<std::string>& problems) {
  const auto left = now.find(faultrun::kRemovedList);
  if (left == now.end()) return;
  const std::string full = faultrun::ListWithoutStamps(baseline->repaired.at(faultrun::kRemovedList));
  const std::string have = faultrun::ListWithoutStamps(left->second);
  if (full.compare(0, have.size(), have) != 0 || (!have.empty() && have.back() != '\n')) {
    problems.push_back("the list of removed entries is not whole lines of the full list");
    return;
  }
  std::istringstream lines(have);
  std::set<std::string> named;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t dbf = line.find(".dbf;");
    if (dbf == std::string::npos) continue;
    const std::size_t start = line.rfind(';', dbf) + 1;
    named.insert(line.substr(start, dbf - start));  // firma12_v_p
  }
  for (const auto& stem : named) {
    const std::size_t cut = stem.find('_');
    const std::string table = stem.substr(0, cut) + "/" + stem.substr(cut + 1) + ".dbf";
    const auto held = now.find(table);
    if (held == now.end() || !faultrun::Differences({{table, baseline->repaired.at(table)}}, {*held}).empty())
      problems.push_back("the list of removed entries names entries of " + table + ", which is not packed");
  }
}

// The name of a file without all it has after its first dot: the table it
// belongs to, for an index, a note beside it or a writer's temporary of them
// ("firma1/ks_dok" for firma1/ks_dok.cdx.123-4-5a-0.tmp).
std::string Stem(const std::string& path) {
  const stdfs::path p(path);
  const std::string name = p.filename().string();
  return (p.parent_path() / name.substr(0, name.find('.'))).string();
}

// After a reported failure the run writes nothing more: only the error log,
// and the closing of what was open when the failure came (a table's pending
// changes and the indexes made from them, so that the pair stays whole).
bool AllowedAfterFailure(const faulttest::Event& e, const faultrun::ChildRun& run) {
  const std::string stem = Stem(e.path);
  if (stem == "temp/error") return e.op != Op::Rename || stdfs::path(e.to).filename() == "error.log";
  if (e.op == Op::Remove && faultrun::IsWriterTemporary(stdfs::path(e.path).filename().string())) return true;
  // The scan's temporary orders, which closing the register writes again.
  if (stem == "temp/av_p" || stem == "temp/av_z") return true;
  for (const auto& open : run.openAtFault)
    if (Stem(open) == stem && (e.op != Op::Rename || Stem(e.to) == stem)) return true;
  return false;
}

// Problems grouped by what went wrong: how often, and the first points.
std::string Grouped(const std::vector<std::pair<long long, std::string>>& problems) {
  std::map<std::string, std::vector<long long>> by;
  for (const auto& [at, what] : problems) by[what].push_back(at);
  std::ostringstream os;
  for (const auto& [what, ats] : by) {
    os << "  " << what << " (" << ats.size() << " points:";
    for (std::size_t i = 0; i < ats.size() && i < 8; ++i) os << " " << ats[i];
    os << (ats.size() > 8 ? " ...)\n" : ")\n");
  }
  return os.str();
}

// What a crash left, checked: the files as they lie, then a second run.
std::vector<std::string> CrashProblems(const stdfs::path& root) {
  std::vector<std::string> here;
  const Files left = faultrun::ReadAll(root);
  CheckEntries(root, here);
  CheckConsistent(root, here);
  // As the consistency check's opens settled them.
  const Files settled = faultrun::ReadAll(root);
  CheckArchives(settled, here);
  CheckList(settled, here);
  if (auto r = left.find("temp/raport.txt"); r != left.end() && r->second != baseline->repaired.at("temp/raport.txt"))
    here.push_back("the report is neither absent nor whole");
  if (left.count("temp/error.log")) here.push_back("an error log was written");
  // A second run completes the repair.
  const faultrun::ChildRun again = faultrun::RunInChild(root, Plan{});
  if (again.status != 0) {
    const auto log = root / "temp" / "error.log";
    here.push_back("the second run ended with " + std::to_string(again.status) + ": " +
                   (stdfs::exists(log) ? testsupport::ReadFile(log).substr(500, 900) : again.standardError));
  }
  Files done = faultrun::ReadAll(root);
  const std::string report = done.count("temp/raport.txt") ? done["temp/raport.txt"] : std::string("(none)");
  done.erase("temp/raport.txt");
  Files expected = baseline->repaired;
  const std::string fullReport = expected["temp/raport.txt"];
  expected.erase("temp/raport.txt");
  // Every other file, the archive of removed entries under temp\\usun
  // included, must be as after a run without a fault: no removed entry
  // lost, none archived twice.
  for (auto& d : faultrun::Differences(expected, done)) here.push_back("after a second run: " + d);
  // The second run reports what it repaired itself: lines of the full report.
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line, '\n');)
    if (fullReport.find(line + "\n") == std::string::npos) here.push_back("second report line: " + line);
  return here;
}

// The operations from one point to another, by kind, for a message.
std::string OperationsBetween(long long from, long long to) {
  std::map<std::string, int> kinds;
  for (long long k = from; k < to; ++k) ++kinds[faultrun::KindOf(baseline->events[static_cast<std::size_t>(k - 1)])];
  std::string s;
  for (const auto& [kind, n] : kinds) s += (s.empty() ? "" : ", ") + std::to_string(n) + " " + kind;
  return s;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_P(FaultWalk, EveryPointOfTheRun) {
  const Kind kind = GetParam();
  const faultrun::FaultKind& fault = kind.fault;
  ASSERT_GT(baseline->writes, 0);
  // The writes are few: every one is visited. Over every operation each kind
  // starts its step at another offset, so that together the kinds cover more
  // points.
  const long long step = kind.writesOnly ? 1 : Step();
  const long long first = 1 + (kind.offset * step) / 8;
  faultrun::WalkPoints walk;
  const char* only = std::getenv("WIRDAN_FAULT_AT");  // one point alone, to look at it closely
  if (only) {
    walk = faultrun::OnePoint(baseline->events, std::atoll(only));
  } else if (kind.writesOnly) {
    for (long long w = 1; w <= baseline->writes; ++w) walk.points.push_back(faultrun::WalkPoint{w, w});
    walk.kinds = {"Write"};
  } else {
    // A crash after a look-up repeats a disk the walk checks anyway: those
    // points are stepped through more coarsely.
    const long long lookupStep = step == 1 ? 1 : 4 * step;
    // The crash kinds share the changes when they are stepped through
    // (under the sanitizers): each starts at its own offset, so that the
    // four together still crash after every change.
    const long long changeStep = faultrun::ChangeStep();
    walk = faultrun::PointsFor(fault, baseline->events, fault.Crashes() ? lookupStep : step, first, changeStep,
                               kind.offset);
    // Nothing the walk depends on is left out: every change of the disk is
    // followed by a crash, every kind of operation is reached.
    if (fault.Crashes()) {
      EXPECT_GE(walk.changesVisited * changeStep, walk.changes - changeStep + 1);
      if (changeStep == 1) {
        EXPECT_EQ(walk.changesVisited, walk.changes);
      }
    }
    EXPECT_TRUE(walk.kindsMissed.empty()) << faultrun::Summary(fault.name, walk, fault.Crashes());
  }
  faultrun::WalkDir work;
  const auto root = work / "pakiet";
  std::vector<std::pair<long long, std::string>> problems;
  long long reported = 0, absorbed = 0, repeated = 0;
  double runSeconds = 0, checkSeconds = 0;
  const auto started = std::chrono::steady_clock::now();
  // Crash walks: each point's disk, and what was found on each disk. A
  // crash before the first operation leaves the package as it was built.
  faultrun::DiskStates disks;
  if (fault.Crashes()) disks.Left(1, 1, disks.KeyOf(baseline->package));

  for (const faultrun::WalkPoint& point : walk.points) {
    const long long at = point.at;
    faultrun::CopyPackage(baseline->package, root);
    Plan plan = faultrun::PlanAt(fault, point, kCrashStatus);
    if (kind.writesOnly) plan.kind = Op::Write;
    auto clock = std::chrono::steady_clock::now();
    const faultrun::ChildRun run = faultrun::RunInChild(root, plan);
    runSeconds += SecondsSince(clock);
    clock = std::chrono::steady_clock::now();
    if (only && !kind.writesOnly && at <= static_cast<long long>(baseline->events.size())) {
      for (long long k = std::max(1LL, at - 6); k < at; ++k) {
        const auto& b = baseline->events[static_cast<std::size_t>(k - 1)];
        std::printf("  before: %s %s %s\n", faulttest::OpName(b.op), b.path.c_str(), b.to.c_str());
      }
      const auto& e = baseline->events[static_cast<std::size_t>(at - 1)];
      std::printf("point %lld: %s %s %s; status %d, faulted %d\n%s\n", at, faulttest::OpName(e.op), e.path.c_str(),
                  e.to.c_str(), run.status, run.faulted ? 1 : 0, run.standardError.c_str());
    }
    std::vector<std::string> here;

    if (fault.Crashes()) {
      if (run.status != kCrashStatus) {
        here.push_back("the run did not reach the crash (status " + std::to_string(run.status) + ")");
      } else {
        const std::string key = disks.KeyOf(root);
        // Only look-ups came after the point this one repeats: the crash
        // must have left the disk it left there.
        if (auto differs = disks.Left(at, point.repeats, key); !differs.empty())
          here.push_back(differs + " (" + OperationsBetween(point.repeats, at) + ")");
        // A disk checked before has its findings again.
        if (const auto* before = disks.Found(key)) {
          ++repeated;
          here.insert(here.end(), before->begin(), before->end());
        } else {
          auto found = CrashProblems(root);
          here.insert(here.end(), found.begin(), found.end());
          disks.Keep(key, std::move(found));
        }
      }
    } else if (run.faulted) {
      CheckEntries(root, here);
      if (run.status == 0) {
        // The failure was one the platform may pass over: then it changed nothing.
        ++absorbed;
        // A note left beside an index (its removal failed) costs only a
        // rebuild at the next open, and so does the old index that the note
        // stays for (its removal failed); a temporary order left in the
        // temporary folder (its erasure failed, which the scan passes over) is
        // erased by the next scan before it builds its own.
        Files left = faultrun::ReadAll(root);
        auto noteFor = [](const std::string& old) { return stdfs::path(old).replace_extension(".rebuild").string(); };
        for (auto it = left.begin(); it != left.end();) {
          const std::string ext = stdfs::path(it->first).extension().string();
          const bool harmless = ext == ".rebuild" || (ext == ".old" && left.count(noteFor(it->first))) ||
                                (!baseline->repaired.count(it->first) && Stem(it->first).rfind("temp/av_", 0) == 0);
          it = harmless ? left.erase(it) : std::next(it);
        }
        for (auto& d : faultrun::Differences(baseline->repaired, left))
          here.push_back("run completed over the failure, but " + d);
      } else {
        ++reported;
        if (run.status != 1) here.push_back("exit status " + std::to_string(run.status));
        if (!stdfs::exists(root / "temp" / "error.log") && run.standardError.empty())
          here.push_back("the failure was not reported");
        for (const auto& e : run.changesAfterFault)
          if (!AllowedAfterFailure(e, run))
            here.push_back(std::string("written after the failure: ") + faulttest::OpName(e.op) + " " + e.path +
                           (e.to.empty() ? "" : " -> " + e.to));
      }
      CheckConsistent(root, here);
      const Files settled = faultrun::ReadAll(root);
      CheckArchives(settled, here);
      CheckList(settled, here);
    }
    checkSeconds += SecondsSince(clock);
    for (auto& h : here) problems.emplace_back(at, h);
  }
  std::string line = faultrun::Summary(fault.name, walk, fault.Crashes());
  if (fault.Crashes()) {
    line += ", " + std::to_string(disks.Checked()) + " disks checked (" + std::to_string(repeated) +
            " points left a disk checked before)";
  } else {
    line += " (step " + std::to_string(step) + "), " + std::to_string(reported) + " failures reported, " +
            std::to_string(absorbed) + " passed over harmlessly";
  }
  char seconds[96];
  std::snprintf(seconds, sizeof seconds, "; %.1f s (runs to the fault %.1f s, checks %.1f s)", SecondsSince(started),
                runSeconds, checkSeconds);
  faultrun::Tell(std::string("run-") + fault.name, {line + seconds});

  EXPECT_TRUE(problems.empty()) << fault.name << ": " << problems.size() << " problems, by kind, with the points:\n"
                                << Grouped(problems);
}

INSTANTIATE_TEST_SUITE_P(
    Run, FaultWalk,
    ::testing::Values(Kind{{"disk_full", Plan::Action::Fail, platform::kOsDiskFull, Loss::All}, false, 0},
                      Kind{{"io_error", Plan::Action::Fail, 29, Loss::All}, false, 1},
                      Kind{{"access_denied", Plan::Action::Fail, platform::kOsAccessDenied, Loss::All}, false, 2},
                      Kind{{"short_write", Plan::Action::ShortWrite, 0, Loss::All}, true, 0},
                      Kind{{"crash_nothing_lost", Plan::Action::Crash, 0, Loss::Nothing}, false, 3},
                      Kind{{"crash_all_unflushed_lost", Plan::Action::Crash, 0, Loss::All}, false, 4},
                      Kind{{"crash_random_pages_lost", Plan::Action::Crash, 0, Loss::RandomPages}, false, 5},
                      Kind{{"crash_torn_page", Plan::Action::Crash, 0, Loss::TornPage}, false, 6}),
    [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.fault.name); });

}  // namespace
