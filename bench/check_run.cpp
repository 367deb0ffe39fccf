// The check (wirdan --check) against the repair run on the same package: 20
// companies with 100,000 entries in each register, every tenth company with
// duplicate groups, the run's one-second pauses left out.
//
//   bench_check_run [--benchmark_filter=...]
//
// The check reads the package and writes nothing, so one package serves
// every round of it; the run gets a fresh copy of the same package for each
// round. Both report entries per second over the registers they walk.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>

#include "bench/headless_run.h"
#include "dbesys/dbesys.h"
#include "platform/console/console.h"
#include "platform/error/error.h"
#include "platform/process/process.h"
#include "repair/check_run.h"
#include "repair/company_scan.h"
#include "tools/builder/package_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCompanies = 20;
constexpr int kEntries = 100000;
constexpr int kRepairedEvery = 10;
constexpr int kGroups = 5;

bool built = false;

fs::path Template() {
  static const fs::path root = [] {
    built = true;
    fs::path r = fs::temp_directory_path() / ("wirdan-bench-check-" + std::to_string(getpid()));
    fs::remove_all(r);
    pkgbuild::Package p;
    p.companies = {pkgbuild::Generate(1, kEntries, kGroups, 2, 2), pkgbuild::Generate(2, kEntries, 0, 2, 2)};
    pkgbuild::Build(r, p);
    for (int n = 3; n <= kCompanies; ++n)
      fs::copy(r / (n % kRepairedEvery == 1 ? "firma1" : "firma2"), r / ("firma" + std::to_string(n)),
               fs::copy_options::recursive);
    return r;
  }();
  return root;
}

void Counters(benchmark::State& state) {
  state.counters["entries/s"] =
      benchmark::Counter(2.0 * kCompanies * kEntries, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Check(benchmark::State& state) {
  const fs::path root = Template();
  const fs::path old = fs::current_path();
  fs::current_path(root);
  dbeSys();
  for (auto _ : state) {
    std::ostringstream out, err;
    if (repair::CheckRun(state.range(0) != 0, out, err) != 3) state.SkipWithError("the check found nothing to do");
    benchmark::DoNotOptimize(out.str().size());
  }
  fs::current_path(old);
  Counters(state);
}

void BM_Run(benchmark::State& state) {
  const fs::path old = fs::current_path();
  const fs::path copy = Template().string() + "-run";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(copy);
    fs::copy(Template(), copy, fs::copy_options::recursive);
    fs::current_path(copy);
    benchrun::PrepareHeadlessRun();
    state.ResumeTiming();
    benchrun::TimedRun(state);
  }
  fs::current_path(old);
  fs::remove_all(copy);
  Counters(state);
}

}  // namespace

BENCHMARK(BM_Check)->Arg(0)->Arg(1)->ArgName("json")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Run)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (built) fs::remove_all(Template());
  return 0;
}
