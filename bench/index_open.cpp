// Opening a sales register of 1,000,000 entries with its structural index
// (four orders), and the first use of one of its orders: the open reads the
// order list, the first seek that order's keys (checked against the table).
//
//   bench_index_open [--benchmark_filter=...]
//
// Each iteration opens the register as the register pass opens it
// (exclusive) and closes it again; the files stay as they are (nothing is
// changed, so nothing is written at the close).
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "dbesys/dbesys.h"
#include "orvel_lib/orvel_lib.h"
#include "platform/console/console.h"
#include "platform/workarea/workarea.h"
#include "repair/run_environment.h"
#include "tools/builder/package_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 1000000;

// The generated package, made once for every benchmark of the process.
struct Package {
  fs::path root;
  fs::path old;
  Package() {
    old = fs::current_path();
    root = fs::temp_directory_path() / ("wirdan-bench-index-open-" + std::to_string(getpid()));
    fs::remove_all(root);
    pkgbuild::Package p;
    p.companies = {pkgbuild::Generate(1, kEntries, 1000, 2, 0)};
    p.companies[0].purchase.clear();
    pkgbuild::Build(root, p);
    fs::current_path(root);
    platform::ConsoleSelectBackend(platform::ConsoleBackend::Headless);
    dbeSys();
    repair::OpenRunEnvironment();
  }
  ~Package() {
    platform::DbCloseAll();
    fs::current_path(old);
    fs::remove_all(root);
  }
  std::uintmax_t IndexBytes() const { return fs::file_size(root / "firma1" / "v_p.cdx"); }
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
