// The structural rebuild of a table under each engine: the orders go in the
// files the engine's order driver gives them, and open and navigate there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "workarea_support.h"

using namespace platform;

namespace {

class TableOps : public wa_test::AreaTest {};

// Each engine rebuilds the same two orders, and the test checks which files appear, then that both
// orders can be opened and walked.
TEST_F(TableOps, StructuralRebuildWritesTheFilesOfTheEnginesOrderDriver) {
  struct Case {
    const char* engine;
    std::vector<std::string> files;  // beside the table, sorted
    bool opensWithTable;             // the structural index
  };
  const std::vector<Case> cases = {
      {"DBFNTX", {"kod.ntx", "lp.ntx"}, false},
      {"FOXCDX", {"t.cdx"}, true},
      {"FOXNTX", {"kod.ntx", "lp.ntx"}, false},
  };
  for (const auto& c : cases) {
    // The cases register the same engines and reuse the alias "t", so each starts from reset work
    // areas and a folder of its own, where the listing below can find no files of an earlier case.
    ResetWorkAreasForTests();
    testsupport::TempDir dir;
    const std::string table = (dir / "t.dbf").string();
    wa_test::MakeTable(table, {{"LP", 'N', 5}, {"KOD", 'C', 3}},
                       {{{Value(3), Value("B")}}, {{Value(1), Value("C")}}, {{Value(2), Value("A")}}});
    ASSERT_TRUE(DbeLoad("FOXDBE") && DbeLoad("CDXDBE") && DbeBuild("FOXCDX", "FOXDBE", "CDXDBE") &&
                DbeBuild("FOXNTX", "FOXDBE", "NTXDBE"));
    ASSERT_EQ(DbeSetDefault(c.engine).empty(), false) << c.engine;
    RebuildStructuralIndex((dir / "t").string(), {{"lp", "lp"}, {"kod", "kod"}});

    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename() != "t.dbf") files.push_back(e.path().filename().string());
    // A directory listing comes in no fixed order, so it is sorted to match the expected names.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.files) << c.engine;

    ASSERT_TRUE(DbUseArea(table, "t")) << c.engine;
    // Files that do not open with the table have to be added by hand before an order in them can
    // take the focus.
    if (!c.opensWithTable) {
      for (const auto& f : files) EXPECT_TRUE(OrdListAdd((dir / f).string())) << c.engine << " " << f;
    }
    ASSERT_TRUE(OrdSetFocus("LP")) << c.engine;
    // LP holds 3, 1, 2 in records 1 to 3, so ascending order visits records 2, 3, 1.
    EXPECT_EQ(wa_test::Walk(), (std::vector<std::uint32_t>{2, 3, 1})) << c.engine;
    ASSERT_TRUE(OrdSetFocus("KOD")) << c.engine;
    // KOD holds B, C, A, so A in record 3 comes first.
    EXPECT_EQ(wa_test::Walk(), (std::vector<std::uint32_t>{3, 1, 2})) << c.engine;
    DbCloseArea();
  }
}

}  // namespace
