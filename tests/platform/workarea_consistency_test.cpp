// Index files kept consistent with their table: the structural index rebuilt
// by RebuildStructuralIndex, writes that a tag reads and writes that none
// reads, appends, packs, and the crash-safe replacement of an index file.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#endif
#ifndef _WIN32
#include <sys/wait.h>
#endif
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>

#include "platform/settings/settings.h"
#include "platform/workarea/eval_in_area.h"
#include "workarea_support.h"

using namespace platform;
using Orders = std::vector<std::pair<std::string, std::string>>;

namespace {

const std::vector<dbf::FieldDef> kRegister = {{"LPP", 'N', 10}, {"KOR_FISK", 'C', 1}, {"Z", 'C', 1},
                                              {"LPP_KS", 'N', 10}, {"DATA", 'D', 8}, {"MC", 'C', 2}};
const Orders kRegisterOrders = {{"lpp", "lpp"},
                                {"dat", "mc+dtos(data)+str(lpp,10,0)"},
                                {"lpk", "lpp_ks"},
                                {"fis", "str(lpp,10,0)+kor_fisk"}};

std::vector<wa_test::Row> RegisterRows(int n) {
  std::vector<wa_test::Row> rows;
  for (int i = 1; i <= n; ++i) {
    int lpp = (i * 37) % n + 1;
    rows.push_back({{lpp, i % 3 ? " " : "K", " ", (i * 11) % 7, Date::FromYmd(2023, 1 + i % 12, 1 + i % 28),
                     i % 2 ? "01" : "12"},
                    i % 10 == 0});
  }
  return rows;
}

// The key value of an order's expression on the current record, as a byte
// string that sorts as the order does (numbers as fixed-width text).
std::string SortableKey(const std::string& keyExpr) {
  Value v = EvalInArea(keyExpr);
  return v.IsNumber() ? Str(v.number() + 1e9, 16, 2) : v.text();
}

// Every record once, in key order, equal keys by record number.
void ExpectOrderAgreesWithData(const std::string& order, const std::string& keyExpr) {
  SCOPED_TRACE(order);
  ASSERT_TRUE(OrdSetFocus(order));
  std::vector<std::uint32_t> seen;
  std::string prevKey;
  std::uint32_t prevRec = 0;
  for (DbGoTop(); !Eof(); DbSkip()) {
    std::string key = SortableKey(keyExpr);
    if (!seen.empty()) {
      ASSERT_TRUE(prevKey < key || (prevKey == key && prevRec < RecNo()))
          << "record " << RecNo() << " after " << prevRec;
    }
    prevKey = key;
    prevRec = RecNo();
    seen.push_back(RecNo());
  }
  EXPECT_EQ(seen.size(), LastRec());
}

class WorkAreaConsistency : public wa_test::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    ASSERT_TRUE(DbeLoad("FOXDBE") && DbeLoad("CDXDBE") && DbeBuild("FOXCDX", "FOXDBE", "CDXDBE"));
    DbeSetDefault("FOXCDX");
    wa_test::MakeTable(Path("v_p.dbf"), kRegister, RegisterRows(500));
    RebuildStructuralIndex(Path("v_p"), kRegisterOrders);
  }
  void ExpectAllAgree() {
    ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
    for (const auto& [name, key] : kRegisterOrders) ExpectOrderAgreesWithData(name, key);
    DbCloseArea();
  }
};

TEST_F(WorkAreaConsistency, RebuiltStructuralIndexHoldsExactlyTheOrders) {
  ASSERT_TRUE(std::filesystem::exists(Path("v_p.cdx")));
  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
  EXPECT_EQ(OrdSetFocus(), "");
  EXPECT_FALSE(OrdSetFocus("nosuch"));
  DbCloseArea();
  ExpectAllAgree();

  // Again with other orders: the old ones are gone.
  RebuildStructuralIndex(Path("v_p"), {{"kor", "kor_fisk+mc"}});
  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
  EXPECT_FALSE(OrdSetFocus("lpp"));
  ExpectOrderAgreesWithData("kor", "kor_fisk+mc");
}

TEST_F(WorkAreaConsistency, WriteNoTagReadsLeavesTheIndexByteIdentical) {
  std::string before = testsupport::ReadFile(Path("v_p.cdx"));
  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
  DbEval([] { FieldPut("z", "\x10"); });
  DbCloseArea();
  EXPECT_EQ(testsupport::ReadFile(Path("v_p.cdx")), before);
  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
  DbGoto(7);
  EXPECT_EQ(FieldGet("z"), Value("\x10"));
}

// A write of the bytes a field already holds changes nothing: no order goes
// stale, so nothing is noted beside the structural index for a rebuild. A
// write that changes a field an order reads is noted at once.
TEST_F(WorkAreaConsistency, WriteOfTheHeldValueLeavesRecordAndOrdersAlone) {
  const std::string table = testsupport::ReadFile(Path("v_p.dbf"));
  const std::string index = testsupport::ReadFile(Path("v_p.cdx"));
  auto files = [this] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> alone = {"v_p.cdx", "v_p.dbf"};
  ASSERT_EQ(files(), alone);
  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
  ASSERT_TRUE(OrdSetFocus("lpp"));
  DbEval([] {
    FieldPut("vp", "lpp", FieldGet("vp", "lpp"));
    FieldPut("vp", "kor_fisk", FieldGet("vp", "kor_fisk"));
  });
  EXPECT_EQ(files(), alone);
  DbGoto(3);
  FieldPut("lpp", FieldGet("lpp").number() + 1000);
  EXPECT_GT(files().size(), alone.size());
  FieldPut("lpp", FieldGet("lpp").number() - 1000);
  DbCloseArea();
  EXPECT_EQ(testsupport::ReadFile(Path("v_p.dbf")), table);
  EXPECT_EQ(testsupport::ReadFile(Path("v_p.cdx")), index);
  ExpectAllAgree();
}

TEST_F(WorkAreaConsistency, WritesAppendsAndPackKeepEveryOrderRight) {
  std::string before = testsupport::ReadFile(Path("v_p.cdx"));
  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
  ASSERT_TRUE(OrdSetFocus("lpp"));
  // Key fields written while the order they feed is in control.
  for (std::uint32_t r : {3u, 250u, 499u}) {
    DbGoto(r);
    FieldPut("lpp", 10000 + static_cast<int>(r));
    FieldPut("mc", "00");
  }
  DbCloseArea();
  EXPECT_NE(testsupport::ReadFile(Path("v_p.cdx")), before);
  ExpectAllAgree();

  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
  DbAppend();
  FieldPut("lpp", 0);
  FieldPut("lpp_ks", 99);
  DbCloseArea();
  ExpectAllAgree();

  Set(kSetExclusive, true);  // a pack needs exclusive use
  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
  DbPack();
  EXPECT_EQ(LastRec(), 451u);  // 50 flagged records removed
  DbCloseArea();
  ExpectAllAgree();
}

TEST_F(WorkAreaConsistency, NtxFilesFollowTheirTable) {
  DbeSetDefault("DBFNTX");
  RebuildStructuralIndex(Path("v_p"), kRegisterOrders);
  for (const auto& [name, key] : kRegisterOrders) ASSERT_TRUE(std::filesystem::exists(Path(name + ".ntx")));

  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
  for (const auto& [name, key] : kRegisterOrders) ASSERT_TRUE(OrdListAdd(Path(name)));
  std::string fis = testsupport::ReadFile(Path("fis.ntx"));
  DbGoto(10);
  FieldPut("lpp_ks", 12345);  // read by lpk only
  DbCloseArea();
  EXPECT_EQ(testsupport::ReadFile(Path("fis.ntx")), fis);

  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
  for (const auto& [name, key] : kRegisterOrders) ASSERT_TRUE(OrdListAdd(Path(name)));
  for (const auto& [name, key] : kRegisterOrders) ExpectOrderAgreesWithData(name, key);
  ASSERT_TRUE(OrdSetFocus("lpk"));
  EXPECT_TRUE(DbSeek(Value(12345)));
  EXPECT_EQ(RecNo(), 10u);
}

TEST_F(WorkAreaConsistency, OrdCreateWritesTheEngineFormatWhateverTheName) {
  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
  // Under the compound-index engine a ".ntx" name still gets a compound file.
  OrdCreate(Path("av_p.ntx"), "av_p", "str(lpp,10,0)+kor_fisk");
  DbCloseArea();
  std::string bytes = testsupport::ReadFile(Path("av_p.ntx"));
  EXPECT_EQ(bytes.size() % 512, 0u);

  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp"));
  ASSERT_TRUE(OrdListAdd(Path("av_p.ntx")));
  ExpectOrderAgreesWithData("av_p", "str(lpp,10,0)+kor_fisk");
  DbCloseArea();

  // Without an extension each engine adds its own.
  ASSERT_TRUE(DbUseArea(Path("v_p.dbf"), "vp", "DBFNTX"));
  OrdCreate(Path("tmp"), "tmp", "lpp_ks");
  DbCloseArea();
  EXPECT_TRUE(std::filesystem::exists(Path("tmp.ntx")));
}

// A child rewriting a large index file is killed at random moments: the file
// is always the complete old one or the complete new one.
#ifndef _WIN32
TEST_F(WorkAreaConsistency, IndexReplacementSurvivesAKill) {
  wa_test::MakeTable(Path("big.dbf"), kRegister, RegisterRows(150000));
  ASSERT_TRUE(DbUseArea(Path("big.dbf"), "big"));
  OrdCreate(Path("old.cdx"), "k", "lpp");
  auto start = std::chrono::steady_clock::now();
  OrdCreate(Path("new.cdx"), "k", "mc+dtos(data)+str(lpp,10,0)");
  auto took = std::chrono::steady_clock::now() - start;
  DbCloseAll();
  const std::string oldBytes = testsupport::ReadFile(Path("old.cdx"));
  const std::string newBytes = testsupport::ReadFile(Path("new.cdx"));
  ASSERT_NE(oldBytes, newBytes);

  long budget = std::chrono::duration_cast<std::chrono::microseconds>(took).count() * 3 / 2 + 1000;
  std::mt19937 rng(20240607);
  int sawOld = 0, sawNew = 0;
  // At least 25 kills; while one outcome has not been seen, the kills move
  // later or earlier (a loaded machine stretches the child's work).
  for (int round = 0; round < 25 || ((sawOld == 0 || sawNew == 0) && round < 150); ++round) {
    if (round >= 25 && round % 5 == 0) budget = sawNew == 0 ? budget * 2 : std::max(1000L, budget / 2);
    std::filesystem::copy_file(Path("old.cdx"), Path("x.cdx"), std::filesystem::copy_options::overwrite_existing);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (DbUseArea(Path("big.dbf"), "big")) OrdCreate(Path("x.cdx"), "k", "mc+dtos(data)+str(lpp,10,0)");
      _exit(0);
    }
    usleep(static_cast<useconds_t>(std::uniform_int_distribution<long>(0, budget)(rng)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    std::string now = testsupport::ReadFile(Path("x.cdx"));
    ASSERT_TRUE(now == oldBytes || now == newBytes) << "round " << round << ": " << now.size() << " bytes";
    (now == oldBytes ? sawOld : sawNew)++;
  }
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
}
#else
TEST_F(WorkAreaConsistency, IndexReplacementSurvivesAKill) {
  GTEST_SKIP() << "needs fork to kill a writer at a random moment";
}
#endif

}  // namespace
