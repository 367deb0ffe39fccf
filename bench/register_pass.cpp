// One register pass over a large sales register with duplicate groups, beside
// the floor: reading the table file once, sorting its keys, writing the packed
// table and sorting the keys of the four rebuilt orders.
//
//   bench_register_pass [--benchmark_filter=...]
//
// Each iteration repairs a fresh copy of the generated company (a quarter of
// the size too, to show that the cost grows in proportion). The figures:
// entries per second, and for the pass the ratio to the floor measured in the
// same run; the memory benchmark runs the pass in a child process and reports
// its peak resident size per entry.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "platform/bytes/byte_order.h"
#include "dbesys/dbesys.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/settings/settings.h"
#include "platform/console/console.h"
#include "platform/workarea/workarea.h"
#include "repair/qsys.h"
#include "repair/register_pass.h"
#include "repair/run_environment.h"
#include "tools/builder/package_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kGroups = 1000;

// The generated package for n entries, written once per process.
const fs::path& Package(int n) {
  static std::map<int, fs::path> made;
  auto it = made.find(n);
  if (it != made.end()) return it->second;
  fs::path root = fs::temp_directory_path() / ("wirdan-bench-pass-" + std::to_string(getpid()) + "-" + std::to_string(n));
  fs::remove_all(root);
  pkgbuild::Package p;
  p.companies = {pkgbuild::Generate(1, n, kGroups, 2, 0)};
  p.companies[0].purchase.clear();
  pkgbuild::Build(root, p);
  return made.emplace(n, root).first->second;
}

struct Cleanup {
  std::vector<fs::path> roots;
  ~Cleanup() {
    for (auto& r : roots) fs::remove_all(r);
  }
} cleanup;

fs::path FreshCopy(int n) {
  const fs::path& src = Package(n);
  fs::path dst = src.string() + "-run";
  fs::remove_all(dst);
  fs::copy(src, dst, fs::copy_options::recursive);
  if (std::find(cleanup.roots.begin(), cleanup.roots.end(), src) == cleanup.roots.end()) cleanup.roots.push_back(src);
  if (std::find(cleanup.roots.begin(), cleanup.roots.end(), dst) == cleanup.roots.end()) cleanup.roots.push_back(dst);
  return dst;
}

void PrepareRun(const fs::path& root) {
  fs::current_path(root);
  platform::ConsoleSelectBackend(platform::ConsoleBackend::Headless);
  platform::SetSleepEnabled(false);
  dbeSys();
  repair::OpenRunEnvironment();
  repair::Qsys(1) = ".\\firma1\\";
  repair::Qsys(2) = ".\\temp\\";
}

void RunPass() {
  repair::RunState s;
  s.it = 1;
  benchmark::DoNotOptimize(repair::RegisterPass(repair::SalesRegister(), s));
}

void BM_RegisterPass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  fs::path old = fs::current_path();
  for (auto _ : state) {
    state.PauseTiming();
    fs::path root = FreshCopy(n);
    PrepareRun(root);
    state.ResumeTiming();
    RunPass();
  }
  fs::current_path(old);
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

// The floor: what any repair of this register must at least do.
void BM_Floor(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  fs::path table = Package(n) / "firma1" / "v_p.dbf";
  fs::path out = fs::temp_directory_path() / ("wirdan-bench-floor-" + std::to_string(getpid()) + ".dbf");
  for (auto _ : state) {
    // Read the table file once.
    std::ifstream in(table, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t header = platform::bytes::Le16(bytes, 8), reclen = platform::bytes::Le16(bytes, 10);
    std::size_t count = (bytes.size() - header) / reclen;
    // Field offsets of this register: lpp 1..10, kor_fisk 11, z 12, lpp_ks 13..22, data 23..30, mc 31..32.
    struct Key11 {
      std::array<char, 11> k;
      std::uint32_t rec;
      bool operator<(const Key11& o) const { return std::memcmp(k.data(), o.k.data(), 11) < 0 || (std::memcmp(k.data(), o.k.data(), 11) == 0 && rec < o.rec); }
    };
    std::vector<Key11> keys(count);
    for (std::size_t i = 0; i < count; ++i) {
      std::memcpy(keys[i].k.data(), bytes.data() + header + i * reclen + 1, 11);
      keys[i].rec = static_cast<std::uint32_t>(i + 1);
    }
    std::sort(keys.begin(), keys.end());
    // Write the packed table.
    {
      std::ofstream o(out, std::ios::binary | std::ios::trunc);
      o.write(bytes.data(), static_cast<std::streamsize>(header));
      for (std::size_t i = 0; i < count; ++i) {
        const char* rec = bytes.data() + header + i * reclen;
        if (rec[0] != '*') o.write(rec, static_cast<std::streamsize>(reclen));
      }
    }
    // Sort the four orders' keys: lpp (8-byte number), dat (20 characters), lpk (number), fis (11 characters).
    struct Num {
      double v;
      std::uint32_t rec;
      bool operator<(const Num& o) const { return v < o.v || (v == o.v && rec < o.rec); }
    };
    struct Key20 {
      std::array<char, 20> k;
      std::uint32_t rec;
      bool operator<(const Key20& o) const { int c = std::memcmp(k.data(), o.k.data(), 20); return c < 0 || (c == 0 && rec < o.rec); }
    };
    std::vector<Num> lpp(count), lpk(count);
    std::vector<Key20> dat(count);
    for (std::size_t i = 0; i < count; ++i) {
      const char* rec = bytes.data() + header + i * reclen;
      lpp[i] = {std::strtod(std::string(rec + 1, 10).c_str(), nullptr), static_cast<std::uint32_t>(i + 1)};
      lpk[i] = {std::strtod(std::string(rec + 13, 10).c_str(), nullptr), static_cast<std::uint32_t>(i + 1)};
      std::memcpy(dat[i].k.data(), rec + 31, 2);
      std::memcpy(dat[i].k.data() + 2, rec + 23, 8);
      std::memcpy(dat[i].k.data() + 10, rec + 1, 10);
      dat[i].rec = static_cast<std::uint32_t>(i + 1);
    }
    std::sort(lpp.begin(), lpp.end());
    std::sort(lpk.begin(), lpk.end());
    std::sort(dat.begin(), dat.end());
    std::sort(keys.begin(), keys.end());
    benchmark::DoNotOptimize(lpp.data());
    benchmark::DoNotOptimize(dat.data());
  }
  fs::remove(out);
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

// Peak memory of one pass, in a child process so that nothing else counts.
void BM_RegisterPassMemory(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  fs::path old = fs::current_path();
  double bytesPerEntry = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::path root = FreshCopy(n);
    state.ResumeTiming();
    pid_t pid = fork();
    if (pid == 0) {
      PrepareRun(root);
      RunPass();
      platform::DbCloseAll();
      _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    bytesPerEntry = static_cast<double>(usage.ru_maxrss) * 1024.0 / n;
  }
  fs::current_path(old);
  state.counters["peak_bytes_per_entry"] = bytesPerEntry;
}

}  // namespace

BENCHMARK(BM_Floor)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RegisterPass)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RegisterPassMemory)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
