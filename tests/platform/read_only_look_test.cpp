// A read-only look at tables (DbUseAreaReadOnly) and what the platform finds
// through it in memory: nothing is written, settled, removed or held, and the
// key groups, the orders out of step and the leftovers are what the files
// hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/settings/settings.h"
#include "platform/text/cp852.h"
#include "platform/workarea/inspect.h"
#include "platform/workarea/workarea.h"
#include "support/hold_file.h"
#include "support/testsupport.h"
#include "workarea_support.h"

namespace {

using namespace platform;
namespace stdfs = std::filesystem;

// Every file of the folder with its bytes and modification time.
struct Stamp {
  std::string bytes;
  stdfs::file_time_type time;
  bool operator==(const Stamp&) const = default;
};
std::map<std::string, Stamp> Snapshot(const stdfs::path& dir) {
  std::map<std::string, Stamp> out;
  for (const auto& e : stdfs::directory_iterator(dir))
    out[e.path().filename().string()] = {testsupport::ReadFile(e.path()), stdfs::last_write_time(e.path())};
  return out;
}

class ReadOnlyLook : public wa_test::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    ASSERT_TRUE(DbeLoad("FOXDBE") && DbeLoad("CDXDBE") && DbeBuild("FOXCDX", "FOXDBE", "CDXDBE"));
    ASSERT_TRUE(DbeLoad("DBFDBE") && DbeLoad("NTXDBE") && DbeBuild("DBFNTX", "DBFDBE", "NTXDBE"));
    DbeSetDefault("FOXCDX");
    // A register-like table with a memo field (FoxPro), duplicates and a
    // record flagged for deletion; its structural index.
    const std::vector<dbf::FieldDef> fields = {{"LPP", 'N', 10, 0}, {"KOR", 'C', 1, 0}, {"UWAGI", 'M', 10, 0}};
    {
      auto t = dbf::Table::Create(Path("reg.dbf"), fields, 0xF5);
      ASSERT_TRUE(t);
      const std::vector<std::pair<double, const char*>> rows = {{5, "A"}, {3, "A"}, {5, "A"}, {5, "B"},
                                                                {3, "A"}, {7, "A"}, {7, "A"}, {9, "A"}};
      for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_NE(t->Append(), 0u);
        t->Put(0, rows[i].first);
        t->Put(1, std::string(rows[i].second));
        if (i == 6) t->SetDeleted(true);  // the second 7 A
      }
      t->Close();
    }
    RebuildStructuralIndex(Path("reg"), {{"lpp", "lpp"}, {"fis", "str(lpp,10,0)+kor"}, {"kor", "kor"}});
    // A Visual FoxPro table with its structural index, a dBASE III table with an NTX.
    {
      auto t = dbf::Table::Create(Path("vfp.dbf"), {{"N", 'N', 5, 0}}, 0x30);
      ASSERT_TRUE(t);
      for (int i = 0; i < 4; ++i) {
        t->Append();
        t->Put(0, 4 - i);
      }
      t->Close();
    }
    RebuildStructuralIndex(Path("vfp"), {{"n", "n"}});
    wa_test::MakeTable(Path("plain.dbf"), {{"N", 'N', 5, 0}}, {{{2}}, {{1}}});
    ASSERT_TRUE(DbUseArea(Path("plain.dbf"), "p", "DBFNTX"));
    OrdCreate(Path("plain.ntx"), "n", "n");
    DbCloseArea("p");
    // What interrupted runs leave: writers' temporaries, the note that an
    // index must be rebuilt, the note of a pack with an archive.
    testsupport::WriteFile(dir_ / "reg.dbf.4242-1-18c2f-1.tmp", "half a table");
    testsupport::WriteFile(dir_ / "reg.cdx.4242-2-18c2f-1.tmp", "half an index");
    testsupport::WriteFile(dir_ / "reg.cdx.rebuild", Path("reg.dbf") + "\r\n" + Path("reg.cdx") + "\r\n");
    testsupport::WriteFile(dir_ / "vfp.dbf.archive", "a note");
    // Every file an hour old, so that any write would show in its time.
    const auto past = stdfs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& e : stdfs::directory_iterator(dir_.path())) stdfs::last_write_time(e.path(), past);
    // As the run opens tables: for exclusive use, deleted records hidden.
    Set(kSetExclusive, true);
    Set(kSetDeleted, true);
  }
};

TEST_F(ReadOnlyLook, WritesSettlesRemovesAndHoldsNothing) {
  const auto before = Snapshot(dir_.path());
  {
    wa_test::Failures failures;
    for (const char* name : {"reg.dbf", "vfp.dbf", "plain.dbf"}) {
      SCOPED_TRACE(name);
      const bool ntx = std::string(name) == "plain.dbf";
      ASSERT_TRUE(DbUseAreaReadOnly(Path(name), "t", ntx ? "DBFNTX" : ""));
      if (ntx) {
        ASSERT_TRUE(OrdListAdd(Path("plain.ntx")));
      }
      // Another program can use the table and its index meanwhile.
      EXPECT_TRUE(testsupport::AnotherProgramCanUse(Path(name)));
      EXPECT_TRUE(testsupport::AnotherProgramCanUse(Path(ntx ? "plain.ntx" : (stdfs::path(name).stem().string() + ".cdx"))));
      // Every order walked (the noted index's orders are built in memory),
      // and the looks of the platform.
      for (const char* order : {"lpp", "fis", "kor", "n"}) {
        if (!OrdSetFocus(order)) continue;
        EXPECT_FALSE(wa_test::Walk().empty()) << order;
      }
      OrdSetFocus("");
      const std::string field = std::string(name) == "reg.dbf" ? "lpp" : "n";
      EqualKeyGroups(field);
      StructuralOrdersOutOfStep();
      LeftoversBeside();
      EXPECT_TRUE(failures.codes.empty());
      // A change is refused, and nothing of it reaches the file.
      DbGoTop();
      FieldPut(field, 99);
      DbDelete();
      EXPECT_FALSE(failures.codes.empty());
      failures.codes.clear();
      DbCloseArea("t");
    }
  }
  EXPECT_TRUE(Snapshot(dir_.path()) == before) << "a file changed, appeared or went";
  // The same tables opened for exclusive use settle the notes and remove the
  // leftovers: what the look left alone was there to be settled.
  ASSERT_TRUE(DbUseArea(Path("reg.dbf"), "t"));
  DbCloseArea("t");
  EXPECT_FALSE(stdfs::exists(dir_ / "reg.cdx.rebuild"));
  EXPECT_FALSE(stdfs::exists(dir_ / "reg.dbf.4242-1-18c2f-1.tmp"));
}

TEST_F(ReadOnlyLook, FindsGroupsOrdersOutOfStepAndLeftoversInMemory) {
  ASSERT_TRUE(DbUseAreaReadOnly(Path("reg.dbf"), "t"));
  // Groups in key order, each in record order; the flagged 7 A takes no
  // part, so 7 A is no group; 5 B differs from 5 A by its second half only.
  using Groups = std::vector<std::vector<std::uint32_t>>;
  EXPECT_EQ(EqualKeyGroups("str(lpp,10,0)+kor"), (Groups{{2, 5}, {1, 3}}));
  EXPECT_EQ(EqualKeyGroups("lpp"), (Groups{{2, 5}, {1, 3, 4}}));
  Set(kSetDeleted, false);
  EXPECT_EQ(EqualKeyGroups("lpp"), (Groups{{2, 5}, {1, 3, 4}, {6, 7}}));
  Set(kSetDeleted, true);

  // The orders agree with the table as written.
  EXPECT_TRUE(StructuralOrdersOutOfStep().empty());
  std::vector<std::string> found;
  for (const auto& l : LeftoversBeside())
    found.push_back(std::to_string(static_cast<int>(l.kind)) + " " + stdfs::path(l.hostPath).filename().string());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"0 reg.cdx.4242-2-18c2f-1.tmp", "0 reg.dbf.4242-1-18c2f-1.tmp",
                                             "1 reg.cdx.rebuild"}));
  DbCloseArea("t");

  // Another program changes an entry number without keeping the index: the
  // orders on lpp no longer fit, the one on kor still does.
  std::string bytes = testsupport::ReadFile(dir_ / "reg.dbf");
  auto t = dbf::Table::Open(Path("reg.dbf"), false, true, {});
  const std::size_t at = static_cast<std::size_t>(t->HeaderLength()) + 1 + 9;  // record 1, last digit of lpp
  t->Close();
  ASSERT_EQ(bytes[at], '5');
  bytes[at] = '8';
  testsupport::WriteFile(dir_ / "reg.dbf", bytes);
  ASSERT_TRUE(DbUseAreaReadOnly(Path("reg.dbf"), "t"));
  std::vector<std::string> orders;
  for (const auto& o : StructuralOrdersOutOfStep()) {
    orders.push_back(o.order);
    EXPECT_EQ(o.why, OrderOutOfStep::Why::Keys);
    EXPECT_EQ(stdfs::path(o.file).filename(), "reg.cdx");
  }
  EXPECT_EQ(orders, (std::vector<std::string>{"LPP", "FIS"}));
  DbCloseArea("t");
}

// The order check tells an order in step without sorting: keys the collation
// weighs alike stand in record order there, as the rebuild puts them; the
// same word in two cases swapped behind the index is out of step.
TEST_F(ReadOnlyLook, OrdersOfTextInTheCollationsOrderAreInStep) {
  dbf::FieldDef name{"NAZWA", 'C', 8, 0};
  std::vector<wa_test::Row> rows;
  for (const char* n : {"Łódź", "łódź", "Zając", "zając", "Ąb", "ab", "ąb", "Ab", "Łódź", "ŁÓDŹ", "aB"})
    rows.push_back({{std::string(cp852::FromUtf8(n))}});
  wa_test::MakeTable(Path("names.dbf"), {name}, rows);
  RebuildStructuralIndex(Path("names"), {{"nazwa", "nazwa"}, {"upper", "upper(nazwa)"}});
  ASSERT_TRUE(DbUseAreaReadOnly(Path("names.dbf"), "t"));
  EXPECT_TRUE(StructuralOrdersOutOfStep().empty());
  DbCloseArea("t");
  auto table = dbf::Table::Open(Path("names.dbf"), false, true, {});
  ASSERT_TRUE(table);
  const std::size_t header = static_cast<std::size_t>(table->HeaderLength());
  table->Close();

  // Records 1 and 2 (the same word in two cases) swapped behind the index.
  std::string bytes = testsupport::ReadFile(dir_ / "names.dbf");
  std::swap_ranges(bytes.begin() + static_cast<long>(header), bytes.begin() + static_cast<long>(header) + 9,
                   bytes.begin() + static_cast<long>(header) + 9);
  testsupport::WriteFile(dir_ / "names.dbf", bytes);
  ASSERT_TRUE(DbUseAreaReadOnly(Path("names.dbf"), "t"));
  std::vector<std::string> orders;
  for (const auto& o : StructuralOrdersOutOfStep()) orders.push_back(o.order);
  // The order on the upper-cased names has the same keys either way.
  EXPECT_EQ(orders, (std::vector<std::string>{"NAZWA"}));
  DbCloseArea("t");
}

#ifndef _WIN32
// On POSIX a lock keeps out only those who ask for one: a table another
// program holds for exclusive use is read all the same. (Windows refuses
// every open of a file held by a handle that shares nothing.)
TEST_F(ReadOnlyLook, ReadsATableAnotherProgramHolds) {
  testsupport::HeldFile held(dir_ / "reg.dbf");
  ASSERT_TRUE(held.Held());
  EXPECT_TRUE(HeldElsewhere(Path("reg.dbf")));
  EXPECT_FALSE(HeldElsewhere(Path("vfp.dbf")));
  ASSERT_TRUE(DbUseAreaReadOnly(Path("reg.dbf"), "t"));
  EXPECT_EQ(LastRec(), 8u);
  DbCloseArea("t");
}
#endif

}  // namespace
