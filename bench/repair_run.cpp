// A whole repair run over a generated package: 100 companies with 100,000
// entries in each register, a few duplicate groups in some of them, the
// one-second pauses after a repair left out.
//
//   bench_repair_run [--benchmark_filter=...]
//
// The package is written once (one company with duplicates and one without,
// copied to every company folder); the run repairs it once. Besides entries
// per second the run's time is split: the temporary orders, deleting and
// packing, the rebuilt structural indexes, and the rest of the run (the walk,
// clearing the marks, the scan loop, the counters). The first three are the
// times of the platform calls that make them, as the platform's operation
// observer reports them: OrdCreate (the run creates only its temporary
// orders), DbDelete and DbPack, RebuildStructuralIndex. The package's folder
// is removed afterwards.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "bench/headless_run.h"
#include "dbesys/dbesys.h"
#include "platform/console/console.h"
#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/stats/op_stats.h"
#include "platform/workarea/workarea.h"
#include "repair/company_scan.h"
#include "tools/builder/package_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCompanies = 100;
constexpr int kEntries = 100000;
constexpr int kRepairedEvery = 10;  // every tenth company has duplicate groups
constexpr int kGroups = 5;

fs::path MakePackage() {
  fs::path root = fs::temp_directory_path() / ("wirdan-bench-run-" + std::to_string(getpid()));
  fs::remove_all(root);
  pkgbuild::Package p;
  p.companies = {pkgbuild::Generate(1, kEntries, kGroups, 2, 2), pkgbuild::Generate(2, kEntries, 0, 2, 2)};
  pkgbuild::Build(root, p);
  for (int n = 3; n <= kCompanies; ++n) {
    fs::path from = root / (n % kRepairedEvery == 1 ? "firma1" : "firma2");
    fs::copy(from, root / ("firma" + std::to_string(n)), fs::copy_options::recursive);
  }
  return root;
}

// The run's phases and the platform calls that make them.
const std::map<std::string, std::string, std::less<>> kPhaseOf = {
    {"OrdCreate", "temporary_order"},
    {"DbDelete", "delete_and_pack"},
    {"DbPack", "delete_and_pack"},
    {"RebuildStructuralIndex", "rebuild"},
};

void BM_RepairRun(benchmark::State& state) {
  fs::path old = fs::current_path();
  fs::path root;
  double total = 0;
  std::map<std::string, double> phases = {{"temporary_order", 0}, {"delete_and_pack", 0}, {"rebuild", 0}};
  for (auto _ : state) {
    state.PauseTiming();
    root = MakePackage();
    fs::current_path(root);
    benchrun::PrepareHeadlessRun();
    for (auto& [name, seconds] : phases) seconds = 0;
    platform::SetOpObserver([&phases](std::string_view operation, double seconds) {
      if (auto it = kPhaseOf.find(operation); it != kPhaseOf.end()) phases[it->second] += seconds;
    });
    state.ResumeTiming();
    total += benchrun::TimedRun(state);
    platform::SetOpObserver({});
  }
  fs::current_path(old);
  const double entries = 2.0 * kCompanies * kEntries;
  state.counters["entries/s"] = benchmark::Counter(entries, benchmark::Counter::kIsIterationInvariantRate);
  double accounted = 0;
  for (const auto& [name, seconds] : phases) {
    state.counters[name + "_s"] = seconds;
    accounted += seconds;
  }
  state.counters["scan_and_rest_s"] = total - accounted;
  state.counters["total_s"] = total;
  fs::remove_all(root);
}

// The walk alone over a package without companies: 1000 existence tests,
// then the failure that no company was found, which ends the run.
void BM_EmptyWalk(benchmark::State& state) {
  fs::path old = fs::current_path();
  fs::path root = fs::temp_directory_path() / ("wirdan-bench-empty-" + std::to_string(getpid()));
  fs::remove_all(root);
  pkgbuild::Build(root, {});
  fs::current_path(root);
  platform::ConsoleSelectBackend(platform::ConsoleBackend::Headless);
  dbeSys();
  platform::ErrorHandler previous =
      platform::ErrorBlock([](const platform::ErrorPtr&) -> platform::Value { platform::Break(platform::Value()); });
  for (auto _ : state) {
    try {
      repair::main();
      state.SkipWithError("a walk without companies ended without its failure");
    } catch (const platform::BreakException&) {
    }
  }
  platform::ErrorBlock(previous);
  fs::current_path(old);
  fs::remove_all(root);
}

}  // namespace

BENCHMARK(BM_RepairRun)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EmptyWalk)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
