// Opening a sales register of 1,000,000 entries with its structural index
// (four orders), and the first use of one of its orders: the open reads the
// order list, the first seek that order's keys (checked against the table).
//
//   bench_index_open [--benchmark_filter=...]
//
// Each iteration opens the register as the register pass opens it
// (exclusive) and closes it again; the files stay as they are (nothing is
// changed, so nothing is written at the close).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/register_package.h"
#include "orvel_lib/orvel_lib.h"
#include "platform/workarea/workarea.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 1000000;

// The generated package, made once for every benchmark of the process.
struct Package : benchrun::RegisterPackage {
  Package() : RegisterPackage("index-open", kEntries) {}
  std::uintmax_t IndexBytes() const { return fs::file_size(Root() / "firma1" / "v_p.cdx"); }
};

Package& ThePackage() {
  static Package p;
  return p;
}

// The open and the close, the order list read.
void BM_OpenWithIndex(benchmark::State& state) {
  auto& p = ThePackage();
  for (auto _ : state) {
    orvel::OTWORZ(".\\firma1\\", "v_p.dbf", "vp");
    platform::DbCloseAll();
  }
  state.counters["cdx_bytes"] = static_cast<double>(p.IndexBytes());
}

// The same with one seek along the entry-number order: its keys read too.
void BM_OpenAndFirstSeek(benchmark::State& state) {
  auto& p = ThePackage();
  for (auto _ : state) {
    orvel::OTWORZ(".\\firma1\\", "v_p.dbf", "vp");
    platform::OrdSetFocus("lpp");
    benchmark::DoNotOptimize(platform::DbSeek(platform::Value(static_cast<double>(kEntries / 2))));
    platform::DbCloseAll();
  }
  state.counters["cdx_bytes"] = static_cast<double>(p.IndexBytes());
}

}  // namespace

BENCHMARK(BM_OpenWithIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndFirstSeek)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
