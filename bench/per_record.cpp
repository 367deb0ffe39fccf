// The work-area calls that a register pass makes once per record, each over
// a sales register of 1,000,000 entries, in nanoseconds per call.
//
//   bench_per_record [--benchmark_filter=...]
//
// The register is generated once and opened as the pass opens it (exclusive,
// its structural index with it). A skip and a DbEval step are timed alone;
// every other call is made from inside a DbEval over every record, and its
// figure (ns_per_call) is the walk's time less that of the bare DbEval walk
// measured just before it in the same benchmark, so that only the call
// counts (for the key evaluated along the temporary order, the bare walk
// along that order). ns_per_record is the whole walk's time per record.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "bench/register_package.h"
#include "orvel_lib/orvel_lib.h"
#include "platform/fs/fs.h"
#include "platform/workarea/eval_in_area.h"
#include "platform/workarea/workarea.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 1000000;
constexpr std::string_view kAlias = "vp";
constexpr std::string_view kKey = "str(lpp,10,0)+kor_fisk";

// The generated register, opened once for every benchmark of the process.
struct Register : benchrun::RegisterPackage {
  Register() : RegisterPackage("per-record", kEntries) {
    orvel::OTWORZ(".\\firma1\\", "v_p.dbf", kAlias);
    platform::FErase(".\\temp\\av_p.ntx");
    platform::OrdCreate(".\\temp\\av_p.ntx", "ntx", kKey);
    platform::OrdSetFocus("");
  }
};

void Open() { static Register r; }

double Seconds(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times the walk; with a baseline, ns_per_call leaves the baseline's time out.
void Walk(benchmark::State& state, std::string_view order, const std::function<void()>& walk,
          const std::function<void()>& baseline = {}) {
  Open();
  platform::OrdSetFocus(order);
  double total = 0, base = 0;
  for (auto _ : state) {
    if (baseline) {
      state.PauseTiming();
      base += Seconds(baseline);
      state.ResumeTiming();
    }
    total += Seconds(walk);
  }
  platform::OrdSetFocus("");
  const double n = static_cast<double>(state.iterations()) * kEntries;
  state.counters["ns_per_record"] = total * 1e9 / n;
  state.counters["ns_per_call"] = (total - base) * 1e9 / n;
}

void SkipWalk() {
  platform::DbGoTop();
  while (!platform::Eof()) platform::DbSkip(1);
}

void EmptyEval() {
  platform::DbEval([] {});
}

void EvalOf(const std::function<void()>& call) { platform::DbEval(call); }

void BM_DbSkip(benchmark::State& state) { Walk(state, "", SkipWalk); }
void BM_DbSkipAlongOrder(benchmark::State& state) { Walk(state, "ntx", SkipWalk); }
void BM_DbEvalStep(benchmark::State& state) { Walk(state, "", EmptyEval); }

void BM_FieldGetByAlias(benchmark::State& state) {
  Walk(state, "", [] { EvalOf([] { benchmark::DoNotOptimize(platform::FieldGet(kAlias, "lpp")); }); }, EmptyEval);
}

void BM_FieldPutByAlias(benchmark::State& state) {
  Walk(state, "", [] { EvalOf([] { platform::FieldPut(kAlias, "z", ""); }); }, EmptyEval);
}

// The shape of the walks in record order that look for the marker: a field
// read by alias and name and compared with a text value.
void BM_FieldGetEqualsMarker(benchmark::State& state) {
  Walk(
      state, "",
      [] {
        EvalOf([] {
          benchmark::DoNotOptimize(platform::FieldGet(kAlias, "z") == platform::Value(std::string(1, '\x10')));
        });
      },
      EmptyEval);
}

void BM_EvalInAreaKey(benchmark::State& state) {
  Walk(state, "", [] { EvalOf([] { benchmark::DoNotOptimize(platform::EvalInArea(kKey)); }); }, EmptyEval);
}

// The scan's own case: the key evaluated while the walk stands on each record
// by the temporary order of that key.
void BM_EvalInAreaKeyAlongOrder(benchmark::State& state) {
  Walk(
      state, "ntx",
      [] {
        platform::DbGoTop();
        while (!platform::Eof()) {
          benchmark::DoNotOptimize(platform::EvalInArea(kKey));
          platform::DbSkip(1);
        }
      },
      SkipWalk);
}

void BM_HoldsExactValuesKey(benchmark::State& state) {
  Walk(state, "", [] { EvalOf([] { benchmark::DoNotOptimize(platform::HoldsExactValues(kKey)); }); }, EmptyEval);
}

}  // namespace

BENCHMARK(BM_DbSkip)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DbSkipAlongOrder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DbEvalStep)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FieldGetByAlias)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FieldPutByAlias)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FieldGetEqualsMarker)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EvalInAreaKey)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EvalInAreaKeyAlongOrder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HoldsExactValuesKey)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
