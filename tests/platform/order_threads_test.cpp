// The orders of a table built on several threads: the index files come out
// byte for byte as on one thread, the file operations are the same ones in
// the same order and all made on the calling thread, and the setting that
// bounds the threads is read as documented.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings/settings.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/workarea/area.h"
#include "support/forwarding_vfs.h"
#include "workarea_support.h"

using namespace platform;

namespace {

// Records every file operation with its file's name, the temporary names of
// replacements made alike (they hold a counter and the clock), and whether
// one came from another thread than the one that made the recorder.
class Recorder : public vfstest::ForwardingVfs {
 public:
  explicit Recorder(Vfs& inner) : ForwardingVfs(inner), owner_(std::this_thread::get_id()) {}
  int Before(vfstest::Op op, const std::string& path) override {
    static const std::regex temporary(R"(\.[0-9]+-[0-9]+-[0-9a-f]+-[0-9]+\.tmp$)");
    std::lock_guard<std::mutex> lock(mutex_);
    ops.push_back(std::string(vfstest::OpName(op)) + " " +
                  std::regex_replace(std::filesystem::path(path).filename().string(), temporary, ".tmp"));
    if (std::this_thread::get_id() != owner_) ++offThread;
    return 0;
  }
  std::vector<std::string> ops;
  int offThread = 0;

 private:
  std::thread::id owner_;
  std::mutex mutex_;
};

// A register of this many entries spans three blocks of the table's reads;
// its entry numbers repeat, and its keys fill many pages and several radix
// digits.
constexpr int kEntries = 80000;

void MakeRegister(const std::string& path) {
  auto t = dbf::Table::Create(path, {{"LPP", 'N', 10}, {"KOR_FISK", 'C', 1}, {"MC", 'C', 2}, {"DATA", 'D', 8},
                                     {"LPP_KS", 'N', 10}});
  ASSERT_TRUE(t);
  ASSERT_EQ(t->RecordLength(), 32);
  // The records' bytes as the table keeps them, added in one go.
  std::string records;
  const Date start = Date::FromYmd(2025, 1, 1);
  for (int i = 0; i < kEntries; ++i) {
    int y = 0, m = 0, d = 0;
    Date{start.julian + (i * 37) % 365}.ToYmd(y, m, d);
    char rec[40];
    std::snprintf(rec, sizeof rec, " %10d%c%02d%04d%02d%02d%10d", 1 + (i * 7919) % 60000, 'A' + i % 3, m, y, m, d,
                  static_cast<int>(i * 104729LL % 90001));
    records.append(rec, 32);
  }
  ASSERT_TRUE(t->AppendByReplacement(records));
  ASSERT_EQ(t->RecCount(), static_cast<std::uint32_t>(kEntries));
  t->Close();
}

std::map<std::string, std::string> IndexFiles(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".dbf") continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

class OrderThreads : public wa_test::AreaTest {};

TEST_F(OrderThreads, TheStructuralRebuildWritesTheSameBytesByTheSameOperationsOnAnyNumberOfThreads) {
  MakeRegister(Path("v_p.dbf"));
  const std::vector<std::pair<std::string, std::string>> orders = {
      {"lpp", "lpp"}, {"dat", "mc+dtos(data)+str(lpp,10,0)"}, {"lpk", "lpp_ks"}, {"fis", "str(lpp,10,0)+kor_fisk"}};
  ASSERT_TRUE(DbeLoad("FOXDBE") && DbeLoad("CDXDBE") && DbeBuild("FOXCDX", "FOXDBE", "CDXDBE"));
  // No value: the cores the process may run on.
  const std::vector<Value> settings = {Value(1), Value(2), Value(5), Value()};
  for (const char* engine : {"FOXCDX", "DBFNTX"}) {
    ASSERT_FALSE(DbeSetDefault(engine).empty()) << engine;
    std::map<std::string, std::string> single;
    std::vector<std::string> singleOps;
    for (const Value& threads : settings) {
      const std::string what = std::string(engine) + ", threads " + (threads.IsNumber() ? Str(threads.number(), 1, 0) : "by default");
      Set(kSetOrderThreads, threads);
      for (const auto& [name, bytes] : IndexFiles(dir_.path())) std::filesystem::remove(dir_ / name);
      Recorder recorder(fs::HostVfs());
      {
        vfstest::ScopedVfs installed(recorder);
        RebuildStructuralIndex(Path("v_p"), orders);
        dbf::Table::ReleaseKeptHolds();
      }
      EXPECT_EQ(recorder.offThread, 0) << what;
      const auto files = IndexFiles(dir_.path());
      if (single.empty()) {
        single = files;
        singleOps = recorder.ops;
        ASSERT_EQ(single.size(), std::string(engine) == "FOXCDX" ? 1u : 4u) << what;
        continue;
      }
      ASSERT_EQ(files.size(), single.size()) << what;
      for (const auto& [name, bytes] : single) {
        ASSERT_TRUE(files.count(name)) << what << ": " << name;
        EXPECT_TRUE(files.at(name) == bytes) << what << ": " << name << " differs from the one-thread file";
      }
      EXPECT_EQ(recorder.ops, singleOps) << what;
    }
  }
  // The orders are right, not only alike: the fourth walks in key order.
  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
  for (const char* file : {"lpp.ntx", "fis.ntx"}) ASSERT_TRUE(OrdListAdd(Path(file))) << file;
  ASSERT_TRUE(OrdSetFocus("FIS"));
  std::string last;
  std::uint32_t lastRecno = 0, visited = 0;
  for (DbGoTop(); !Eof(); DbSkip(), ++visited) {
    const std::string key = Str(FieldGet("vp", "lpp").number(), 10, 0) + FieldGet("vp", "kor_fisk").text();
    ASSERT_TRUE(last < key || (last == key && lastRecno < RecNo())) << "record " << RecNo();
    last = key;
    lastRecno = RecNo();
  }
  EXPECT_EQ(visited, static_cast<std::uint32_t>(kEntries));
  DbCloseArea();
}

TEST_F(OrderThreads, TheSettingBoundsTheThreadsAndOtherwiseUpToFourCoresAreUsed) {
  // By default the cores, at most four.
  EXPECT_GE(Cores(), 1);
  const int cores = std::min(Cores(), 4);
  struct Case {
    const char* what;
    Value setting;
    int threads;
  };
  const std::vector<Case> cases = {
      {"no value", Value(), cores}, {"1", Value(1), 1},          {"3", Value(3), 3},
      {"2.7", Value(2.7), 2},       {"0", Value(0), cores},      {"-4", Value(-4), cores},
      {"a text", Value("4"), cores}, {"beyond the cap", Value(100000), 64},
  };
  for (const auto& c : cases) {
    Set(kSetOrderThreads, c.setting);
    EXPECT_EQ(workarea::OrderBuildThreads(), c.threads) << c.what;
  }
}

}  // namespace
