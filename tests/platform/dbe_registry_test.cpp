// The engine registry: loading components, combining them, the default
// engine, the components' settings, and the default engine used by opens.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dbe/dbe.h"
#include "workarea_support.h"

using namespace platform;

namespace {

class DbeRegistry : public wa_test::AreaTest {};

TEST_F(DbeRegistry, BuildNeedsLoadedComponentsOfTheRightKind) {
  struct Case {
    const char* name;
    const char* data;
    const char* order;
    bool ok;
  };
  // At start only the DBF and NTX components are loaded.
  const std::vector<Case> before = {
      {"DBFNTX", "DBFDBE", "NTXDBE", true},
      {"FOXCDX", "FOXDBE", "CDXDBE", false},
      {"X", "NOSUCH", "NTXDBE", false},
      {"X", "NTXDBE", "DBFDBE", false},  // components swapped
  };
  for (const auto& c : before) EXPECT_EQ(DbeBuild(c.name, c.data, c.order), c.ok) << c.name << " " << c.data;

  EXPECT_FALSE(DbeLoad("NOSUCH"));
  EXPECT_TRUE(DbeLoad("foxdbe"));
  EXPECT_TRUE(DbeLoad("CDXDBE"));
  EXPECT_TRUE(DbeBuild("FOXCDX", "FOXDBE", "CDXDBE"));
  EXPECT_TRUE(dbe::Find("foxcdx").has_value());
  EXPECT_EQ(dbe::Find("FOXCDX")->format, dbe::IndexFormat::Cdx);

  // A component that cannot be loaded fails its load and every build using it.
  DbeSetLoadableForTests("DBFDBE", false);
  EXPECT_FALSE(DbeLoad("DBFDBE"));
  EXPECT_FALSE(DbeBuild("DBFNTX", "DBFDBE", "NTXDBE"));
  EXPECT_TRUE(DbeBuild("FOXCDX", "FOXDBE", "CDXDBE"));
  DbeSetLoadableForTests("DBFDBE", true);
  EXPECT_TRUE(DbeLoad("DBFDBE"));
  EXPECT_TRUE(DbeBuild("DBFNTX", "DBFDBE", "NTXDBE"));
}

TEST_F(DbeRegistry, DefaultEngineAndItsSettings) {
  EXPECT_EQ(DbeSetDefault(), "DBFNTX");
  EXPECT_EQ(DbeSetDefault("FOXCDX"), "");  // not built yet: the default stays
  EXPECT_EQ(DbeSetDefault(), "DBFNTX");
  ASSERT_TRUE(DbeLoad("FOXDBE") && DbeLoad("CDXDBE") && DbeBuild("FOXCDX", "FOXDBE", "CDXDBE"));
  EXPECT_EQ(DbeSetDefault("FOXCDX"), "DBFNTX");
  EXPECT_EQ(DbeSetDefault(), "FOXCDX");

  // Known settings answer their old value; unknown ones are ignored.
  EXPECT_EQ(DbeInfo(kDbeData, kDbeDataSetupSwitch, true), Value(false));
  EXPECT_EQ(DbeInfo(kDbeData, kDbeDataSetupSwitch, Value()), Value(true));
  EXPECT_EQ(DbeInfo(kDbeOrder, kDbeOrderSetupFirst, 2), Value(1));
  EXPECT_EQ(DbeInfo(kDbeOrder, kDbeOrderSetupSecond, 2), Value(1));
  EXPECT_EQ(DbeInfo(kDbeOrder, kDbeOrderSetupSecond, Value()), Value(2));
  EXPECT_TRUE(DbeInfo(kDbeOrder, 4242, 1).IsNil());
  EXPECT_TRUE(DbeInfo(3, kDbeOrderSetupFirst, 1).IsNil());
}

// A table opened without naming an engine uses the default: with the
// compound-index engine its structural index opens with it.
TEST_F(DbeRegistry, OpenWithoutEngineUsesTheDefault) {
  wa_test::MakeTable(Path("t.dbf"), {{"N", 'N', 5}}, {{{2}}, {{1}}});
  ASSERT_TRUE(DbeLoad("FOXDBE") && DbeLoad("CDXDBE") && DbeBuild("FOXCDX", "FOXDBE", "CDXDBE"));
  DbeSetDefault("FOXCDX");
  RebuildStructuralIndex(Path("t"), {{"n", "n"}});
  ASSERT_TRUE(std::filesystem::exists(Path("t.cdx")));

  ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
  EXPECT_TRUE(OrdSetFocus("N"));
  EXPECT_EQ(wa_test::Walk(), (std::vector<std::uint32_t>{2, 1}));
  DbCloseArea();

  // Found whatever the case of its name (tables copied from other machines).
  std::filesystem::rename(Path("t.cdx"), Path("T.CDX"));
  ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
  EXPECT_TRUE(OrdSetFocus("N"));
  DbCloseArea();

  DbeSetDefault("DBFNTX");
  ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
  EXPECT_FALSE(OrdSetFocus("N"));
}

}  // namespace
