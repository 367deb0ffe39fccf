// The whole run over one large company beside the I/O floor of its register:
// a sales register of 1,000,000 entries with 2,000 duplicate pairs and its
// structural index.
//
//   bench_company_run [--benchmark_filter=...]
//
// The floor is what no repair of the register can go below: its table and its
// structural index read and written once in blocks of a megabyte, each copy
// flushed to disk before it counts as written (what two `dd bs=1M
// conv=fsync` do). The run is repair::main over a package holding only this
// company (its purchase register small), the one-second pauses left out,
// each iteration on a fresh copy. The run's benchmark prints its ratio to the
// floor measured before it in the same process, and splits the run's time as
// bench_repair_run does, and further: the opens (DbUseArea, each table's
// check of every record), the clearing of the marks (DbEval), the temporary
// order (OrdCreate), deleting and packing (DbDelete, DbPack), the rebuilt
// structural index (RebuildStructuralIndex), and the rest (the scan loop, the
// walk, the counters). It also counts the run's flushes of files and folders,
// and among them the idle ones: a file flushed with nothing written to it
// since its last flush, a folder flushed with no name made, renamed or
// removed in it since its last flush. The memory benchmark gives the peak
// resident size of one run, per entry of the register.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/headless_run.h"
#include "dbesys/dbesys.h"
#include "platform/console/console.h"
#include "platform/dbf/table.h"
#include "platform/error/error.h"
#include "platform/process/process.h"
#include "platform/stats/op_stats.h"
#include "support/forwarding_vfs.h"
#include "repair/company_scan.h"
#include "tools/builder/package_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 1000000;
constexpr int kPairs = 2000;

struct Package {
  fs::path root;
  Package() {
    root = fs::temp_directory_path() / ("wirdan-bench-company-" + std::to_string(getpid()));
    fs::remove_all(root);
    pkgbuild::Package p;
    pkgbuild::Company c = pkgbuild::Generate(1, kEntries, kPairs, 2, 0);
    c.purchase = pkgbuild::Generate(1, 1000, 0, 2, 0).purchase;
    p.companies = {c};
    pkgbuild::Build(root, p);
  }
  ~Package() {
    fs::remove_all(root);
    fs::remove_all(root.string() + "-run");
  }
};

const fs::path& Root() {
  static Package p;
  return p.root;
}

double floorSeconds = 0;

// The run's phases and the platform calls that make them.
const std::map<std::string, std::string, std::less<>> kPhaseOf = {
    {"DbUseArea", "open"},
    {"DbEval", "clear"},
    {"OrdCreate", "temporary_order"},
    {"DbDelete", "delete_and_pack"},
    {"DbPack", "delete_and_pack"},
    {"RebuildStructuralIndex", "rebuild"},
};

// Counts the flushes of the back end it wraps, the idle ones apart.
class FlushCounter : public vfstest::ForwardingVfs {
 public:
  using ForwardingVfs::ForwardingVfs;
  long files = 0, idleFiles = 0, folders = 0, idleFolders = 0;

  std::unique_ptr<platform::fs::FileHandle> Open(const std::string& path, platform::fs::OpenMode mode,
                                                 platform::fs::Lock lock, int* osCode) override {
    if (mode == platform::fs::OpenMode::CreateNew) NameChanged(path);
    return ForwardingVfs::Open(path, mode, lock, osCode);
  }
  bool Rename(const std::string& from, const std::string& to, int* osCode) override {
    NameChanged(from);
    NameChanged(to);
    return ForwardingVfs::Rename(from, to, osCode);
  }
  bool Remove(const std::string& path, int* osCode) override {
    NameChanged(path);
    return ForwardingVfs::Remove(path, osCode);
  }
  bool MakeFolder(const std::string& path, int* osCode) override {
    NameChanged(path);
    return ForwardingVfs::MakeFolder(path, osCode);
  }

  int Before(vfstest::Op op, const std::string& path) override {
    switch (op) {
      case vfstest::Op::Write:
      case vfstest::Op::Truncate:
      case vfstest::Op::SetOwnership:
        written_.insert(path);
        break;
      case vfstest::Op::Sync:
        ++files;
        if (written_.erase(path) == 0) ++idleFiles;
        break;
      case vfstest::Op::SyncFolder:
        ++folders;
        if (changedFolders_.erase(Folder(path + "/x")) == 0) ++idleFolders;
        break;
      default:
        break;
    }
    return 0;
  }

 private:
  static std::string Folder(const std::string& path) {
    std::string folder = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    while (folder.size() > 2 && folder.compare(folder.size() - 2, 2, "/.") == 0) folder.resize(folder.size() - 2);
    return folder.empty() ? "." : folder;
  }
  void NameChanged(const std::string& path) { changedFolders_.insert(Folder(path)); }
  std::set<std::string> written_;
  std::set<std::string> changedFolders_;
};

// Copies the file as dd does, then flushes the copy to disk.
void CopyFlushed(const fs::path& from, const fs::path& to, std::vector<char>& block) {
  const int in = open(from.c_str(), O_RDONLY);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) throw std::runtime_error("cannot copy " + from.string());
  for (;;) {
    const ssize_t got = read(in, block.data(), block.size());
    if (got <= 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(out, block.data() + done, static_cast<std::size_t>(got - done));
      if (put <= 0) throw std::runtime_error("cannot write " + to.string());
      done += put;
    }
  }
  fsync(out);
  close(out);
  close(in);
}

void BM_IoFloor(benchmark::State& state) {
  const fs::path company = Root() / "firma1";
  const fs::path out = fs::temp_directory_path() / ("wirdan-bench-floor-" + std::to_string(getpid()));
  std::vector<char> block(1 << 20);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    CopyFlushed(company / "v_p.dbf", out.string() + ".dbf", block);
    CopyFlushed(company / "v_p.cdx", out.string() + ".cdx", block);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  floorSeconds = total / static_cast<double>(state.iterations());
  state.counters["floor_ms"] = floorSeconds * 1e3;
  state.counters["bytes"] =
      static_cast<double>(fs::file_size(company / "v_p.dbf") + fs::file_size(company / "v_p.cdx"));
  fs::remove(out.string() + ".dbf");
  fs::remove(out.string() + ".cdx");
}

void BM_CompanyRun(benchmark::State& state) {
  const fs::path old = fs::current_path();
  const fs::path run = Root().string() + "-run";
  double total = 0;
  std::map<std::string, double> phases = {{"open", 0}, {"clear", 0}, {"temporary_order", 0}, {"delete_and_pack", 0}, {"rebuild", 0}};
  platform::SetOpObserver([&phases](std::string_view operation, double seconds) {
    if (auto it = kPhaseOf.find(operation); it != kPhaseOf.end()) phases[it->second] += seconds;
  });
  FlushCounter counter(platform::fs::CurrentVfs());
  vfstest::ScopedVfs counting(counter);
  for (auto _ : state) {
    state.PauseTiming();
    fs::current_path(old);
    fs::remove_all(run);
    fs::copy(Root(), run, fs::copy_options::recursive);
    fs::current_path(run);
    benchrun::PrepareHeadlessRun();
    state.ResumeTiming();
    total += benchrun::TimedRun(state);
  }
  platform::SetOpObserver({});
  // A table the run keeps held after its close holds a handle of the counting
  // back end, which goes with this function: it is let go first.
  platform::dbf::Table::ReleaseKeptHolds();
  fs::current_path(old);
  const double n = static_cast<double>(state.iterations());
  const double seconds = total / n;
  double accounted = 0;
  for (const auto& [name, phase] : phases) {
    state.counters[name + "_ms"] = phase * 1e3 / n;
    accounted += phase;
  }
  state.counters["flushes"] = static_cast<double>(counter.files) / n;
  state.counters["idle_flushes"] = static_cast<double>(counter.idleFiles) / n;
  state.counters["folder_flushes"] = static_cast<double>(counter.folders) / n;
  state.counters["idle_folder_flushes"] = static_cast<double>(counter.idleFolders) / n;
  state.counters["rest_ms"] = (total - accounted) * 1e3 / n;
  state.counters["run_ms"] = seconds * 1e3;
  if (floorSeconds > 0) state.counters["ratio_to_floor"] = seconds / floorSeconds;
  state.counters["entries/s"] = benchmark::Counter(kEntries, benchmark::Counter::kIsIterationInvariantRate);
}

// The run whose peak is measured: this program started again with the
// variable kPeakRunVariable naming the file that takes the peak. It runs the
// repair in the current folder and writes the largest resident size its
// process had, in bytes. A process started anew holds none of the pages of
// the process that started it, which a forked child would hold and count.
constexpr const char* kPeakRunVariable = "WIRDAN_BENCH_PEAK_RUN";

int PeakRun(const char* resultPath) {
  benchrun::PrepareHeadlessRun();
  try {
    repair::main();
  } catch (const platform::QuitException&) {
    return 1;
  }
  std::ifstream status("/proc/self/status");
  std::string line;
  long long kb = -1;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) kb = std::atoll(line.c_str() + 6);
  if (kb < 0) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    kb = usage.ru_maxrss;
  }
  std::ofstream(resultPath) << kb * 1024 << "\n";
  return 0;
}

// Peak memory of the run, in a process of its own so that the benchmarks
// before it do not count; per entry of the sales register.
void BM_CompanyRunMemory(benchmark::State& state) {
  const fs::path old = fs::current_path();
  const fs::path run = Root().string() + "-run";
  const fs::path result = Root().string() + "-peak";
  double bytesPerEntry = 0;
  for (auto _ : state) {
    fs::current_path(old);
    fs::remove_all(run);
    fs::remove(result);
    fs::copy(Root(), run, fs::copy_options::recursive);
    fs::current_path(run);
    const pid_t pid = fork();
    if (pid == 0) {
      setenv(kPeakRunVariable, result.c_str(), 1);
      execl("/proc/self/exe", "bench_company_run", static_cast<char*>(nullptr));
      _exit(2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    long long bytes = 0;
    if (!(std::ifstream(result) >> bytes) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      state.SkipWithError("the run ended early");
    bytesPerEntry = static_cast<double>(bytes) / kEntries;
  }
  fs::current_path(old);
  fs::remove(result);
  state.counters["peak_bytes_per_entry"] = bytesPerEntry;
}

}  // namespace

BENCHMARK(BM_IoFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompanyRun)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompanyRunMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  if (const char* peakRun = std::getenv(kPeakRunVariable)) return PeakRun(peakRun);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
