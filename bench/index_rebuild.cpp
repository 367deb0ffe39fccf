// Rebuilding the four orders of a 1,000,000-entry sales register into its
// structural CDX file, as the library's index rebuild does after a repair;
// and only the writing of that file's bytes from the four orders' keys, on
// the number of threads given, beside the writing of the NTX file of the
// temporary order the register pass makes (the key of the fourth order), on
// the number of threads given too.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "dbesys/dbesys.h"
#include "platform/index/cdx.h"
#include "platform/index/ntx.h"
#include "platform/workarea/workarea.h"
#include "tools/builder/package_builder.h"

namespace fs = std::filesystem;

namespace {

void BM_RebuildFourOrders(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  fs::path root = fs::temp_directory_path() / ("wirdan-bench-rebuild-" + std::to_string(getpid()));
  fs::remove_all(root);
  pkgbuild::Package p;
  p.withIndexes = false;
  p.companies = {pkgbuild::Generate(1, n, 0, 2, 0)};
  p.companies[0].purchase.clear();
  pkgbuild::Build(root, p);
  const std::string table = (root / "firma1" / "v_p").string();
  const std::vector<std::pair<std::string, std::string>> orders = {
      {"lpp", "lpp"}, {"dat", "mc+dtos(data)+str(lpp,10,0)"}, {"lpk", "lpp_ks"}, {"fis", "str(lpp,10,0)+kor_fisk"}};
  for (auto _ : state) platform::RebuildStructuralIndex(table, orders);
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["cdx_bytes"] = static_cast<double>(fs::file_size(root / "firma1" / "v_p.cdx"));
  fs::remove_all(root);
}

// The four orders' keys as the rebuild makes them.
const std::vector<platform::index::TagData>& FourOrders() {
  static const std::vector<platform::index::TagData> tags = [] {
    fs::path root = fs::temp_directory_path() / ("wirdan-bench-write-" + std::to_string(getpid()));
    fs::remove_all(root);
    pkgbuild::Package p;
    p.withIndexes = false;
    p.companies = {pkgbuild::Generate(1, 1000000, 0, 2, 0)};
    p.companies[0].purchase.clear();
    pkgbuild::Build(root, p);
    const std::string table = (root / "firma1" / "v_p").string();
    platform::RebuildStructuralIndex(
        table, {{"lpp", "lpp"}, {"dat", "mc+dtos(data)+str(lpp,10,0)"}, {"lpk", "lpp_ks"}, {"fis", "str(lpp,10,0)+kor_fisk"}});
    std::ifstream in(root / "firma1" / "v_p.cdx", std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), {}};
    fs::remove_all(root);
    return platform::index::cdx::Parse(file);
  }();
  return tags;
}

void BM_WriteFourOrders(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const std::vector<platform::index::TagData>& tags = FourOrders();
  std::size_t bytes = 0;
  for (auto _ : state) bytes = platform::index::cdx::Serialize(tags, threads).size();
  state.counters["cdx_bytes"] = static_cast<double>(bytes);
}

void BM_WriteTemporaryOrder(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  platform::index::TagData tag = FourOrders()[3];
  tag.info.keyExpr = "str(lpp,10,0)+kor_fisk";
  std::size_t bytes = 0;
  for (auto _ : state) bytes = platform::index::ntx::Serialize(tag, threads).size();
  state.counters["ntx_bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_RebuildFourOrders)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteFourOrders)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WriteTemporaryOrder)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
