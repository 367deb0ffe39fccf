// Reading, filtering and sorting a sales register of 1,000,000 records
// through the work areas: records per second for each.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/dbf/table.h"
#include "platform/settings/settings.h"
#include "platform/workarea/workarea.h"

namespace {

constexpr std::uint32_t kRecords = 1'000'000;

// The register, made once in a temporary folder and removed at exit.
class Register {
 public:
  // The table is closed at the end, so each benchmark opens a finished file. Fields are filled by
  // zero-based position; Z, position 2, gets no value here.
  Register() {
    // The process id in the name keeps two runs at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("wirdan-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "v_p.dbf").string();
    auto t = platform::dbf::Table::Create(path_, {{"LPP", 'N', 10},
                                                  {"KOR_FISK", 'C', 1},
                                                  {"Z", 'C', 1},
                                                  {"LPP_KS", 'N', 10},
                                                  {"DATA", 'D', 8},
                                                  {"MC", 'C', 2}});
    const auto base = platform::Date::FromYmd(2023, 1, 1).julian;
    for (std::uint32_t i = 1; i <= kRecords; ++i) {
      t->Append();
      // Up to i = 542362 the product fits 32 bits and the numbers all differ, since 7919 shares no
      // factor with 1,000,000: i = 1 gives 7920. From i = 542363 it wraps modulo 2^32 (that one
      // gives 5302), so numbers can repeat.
      std::uint32_t lpp = (i * 7919u) % kRecords + 1;  // scattered, a few equal
      t->Put(0, static_cast<double>(lpp));
      // One record in five gets K, 200,000 in all, which is the count BM_FilterRecords arrives at.
      t->Put(1, i % 5 ? " " : "K");
      t->Put(3, static_cast<double>(i % 4000));
      // Adding 0 to 364 days keeps the dates within 2023.
      t->Put(4, platform::Date{base + static_cast<std::int32_t>(i % 365)});
      t->Put(5, i % 2 ? "01" : "12");
    }
    t->Close();
  }
  ~Register() {
    // With an error code the removal reports a failure instead of throwing, which in a destructor
    // would end the process.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }
  std::string File(const char* name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
  std::string path_;
};

// The first benchmark to call this pays for making the file; they call it before their loops, so
// that time is not measured.
Register& TheRegister() {
  static Register r;
  return r;
}

// Call it after the loop, when the iteration count is final: 3 iterations in 1.5 seconds give
// 2,000,000 records per second.
void Rate(benchmark::State& state) {
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(kRecords) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

// The file read in large blocks by the table layer: the floor for the others.
void BM_ScanTable(benchmark::State& state) {
  auto& r = TheRegister();
  for (auto _ : state) {
    // Opening and closing are inside the loop and so are timed, unlike in the work-area benchmarks
    // below.
    auto t = platform::dbf::Table::Open(r.path(), false);
    std::uint64_t sum = 0;
    // Counted from the deletion flag at byte 0, with LPP in bytes 1 to 10, byte 11 is KOR_FISK.
    t->Scan([&](std::uint32_t, const char* rec) { sum += static_cast<unsigned char>(rec[11]); });
    benchmark::DoNotOptimize(sum);
    t->Close();
  }
  Rate(state);
}

// Every record visited through the work area, one field read from each.
void BM_ReadAllRecords(benchmark::State& state) {
  auto& r = TheRegister();
  platform::DbUseArea(r.path(), "vp", "DBFNTX");
  for (auto _ : state) {
    double sum = 0;
    platform::DbEval([&] { sum += platform::FieldGet("lpp").number(); });
    benchmark::DoNotOptimize(sum);
  }
  platform::DbCloseAll();
  Rate(state);
}

// A condition tested on every record, deleted ones hidden (setting 11 on).
void BM_FilterRecords(benchmark::State& state) {
  auto& r = TheRegister();
  platform::Set(platform::kSetDeleted, true);
  platform::DbUseArea(r.path(), "vp", "DBFNTX");
  for (auto _ : state) {
    long corrections = 0;
    platform::DbEval([&] {
      if (platform::FieldGet("kor_fisk").text() == "K") ++corrections;
    });
    benchmark::DoNotOptimize(corrections);
  }
  platform::DbCloseAll();
  // The setting outlives this benchmark, so it is switched off again for those that follow.
  platform::Set(platform::kSetDeleted, false);
  Rate(state);
}

// OrdCreate: scan, keys, sort and the index file written.
void BM_OrdCreate(benchmark::State& state, const char* engine, const char* file, const char* key) {
  auto& r = TheRegister();
  platform::DbUseArea(r.path(), "vp", engine);
  // The index goes into the register's folder and is removed with it.
  for (auto _ : state) platform::OrdCreate(r.File(file), "k", key);
  platform::DbCloseAll();
  Rate(state);
}

void Prepare() {
  platform::DbeLoad("FOXDBE");
  platform::DbeLoad("CDXDBE");
  platform::DbeBuild("FOXCDX", "FOXDBE", "CDXDBE");
}

}  // namespace

BENCHMARK(BM_ScanTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAllRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterRecords)->Unit(benchmark::kMillisecond);
// The key is 11 characters, the number right-aligned in ten and then the mark: record 5 gives
// 39596 after five spaces, then K.
BENCHMARK_CAPTURE(BM_OrdCreate, ntx_register_key, "DBFNTX", "av_p.ntx", "str(lpp,10,0)+kor_fisk")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OrdCreate, ntx_numeric, "DBFNTX", "lpp.ntx", "lpp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OrdCreate, cdx_register_key, "FOXCDX", "av_p.cdx", "str(lpp,10,0)+kor_fisk")
    ->Unit(benchmark::kMillisecond);

// A main of its own, because the FOXCDX engine must be built before the benchmark that names it
// runs.
int main(int argc, char** argv) {
  Prepare();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
