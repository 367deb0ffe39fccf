// A document book whose structural index has a tag this engine cannot
// evaluate: when the tag does not read what the run writes, the run repairs
// the company and leaves the tag as it was; when it does, the run stops at
// the first write, through the handler, before anything is written.
#include <gtest/gtest.h>

#include <string>

#include "platform/error/error.h"
#include "platform/index/cdx.h"
#include "platform/workarea/workarea.h"
#include "repair/repair_fixture.h"

namespace {

class UnevaluableTag : public repairtest::RepairRun {
 protected:
  // A company with duplicates whose document book has the extra tag `key`,
  // whose text is then changed to `unknown` (the same length).
  void BuildWith(const std::string& key, const std::string& unknown) {
    pkgbuild::Company c = pkgbuild::Generate(1, 60, 3, 2, 2);
    c.documentOrders = {{"lpp", "lpp"}, {"znak", "z+str(lpp,10,0)"}, {"obcy", key}};
    pkgbuild::Package p;
    p.companies = {c};
    Build(p);
    const auto cdx = Company(1) / "ks_dok.cdx";
    std::string bytes = testsupport::ReadFile(cdx);
    const std::size_t at = bytes.find(key);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, key.size(), unknown);
    testsupport::WriteFile(cdx, bytes);
  }

  // The tag's keys as the file holds them.
  platform::index::TagData Tag(const std::string& name) {
    for (auto& tag : platform::index::cdx::Parse(testsupport::ReadFile(Company(1) / "ks_dok.cdx")))
      if (tag.info.name == name) return tag;
    ADD_FAILURE() << "no tag " << name;
    return {};
  }
};

TEST_F(UnevaluableTag, ATagOverAFieldTheRunDoesNotWriteStaysAsItWas) {
  BuildWith("upper(nazwa)", "xyzfu(nazwa)");
  const auto before = Tag("OBCY");
  const auto marksBefore = Tag("ZNAK");
  const auto registerBefore = repairtest::ReadRaw(Company(1) / "v_p.dbf");
  ASSERT_EQ(Run(), 0);
  EXPECT_LT(repairtest::ReadRaw(Company(1) / "v_p.dbf").size(), registerBefore.size());  // repaired
  // The file was written again (the marks' tag follows the run's writes)...
  EXPECT_NE(Tag("ZNAK").keys.keys, marksBefore.keys.keys);
  // ...with the tag it cannot evaluate as it was.
  const auto after = Tag("OBCY");
  EXPECT_EQ(after.info.keyExpr, "xyzfu(nazwa)");
  EXPECT_EQ(after.keys.recnos, before.keys.recnos);
  EXPECT_EQ(after.keys.keys, before.keys.keys);
}

TEST_F(UnevaluableTag, ATagOverTheMarkerStopsTheRunBeforeAnythingIsWritten) {
  BuildWith("upper(z)", "xyzfu(z)");
  const auto documents = repairtest::ReadRaw(Company(1) / "ks_dok.dbf");
  const auto sales = repairtest::ReadRaw(Company(1) / "v_p.dbf");
  const auto purchases = repairtest::ReadRaw(Company(1) / "v_z.dbf");
  const std::string index = testsupport::ReadFile(Company(1) / "ks_dok.cdx");
  // As the system's handler does: the failure abandons the run.
  std::vector<std::string> failures;
  platform::ErrorBlock([&](const platform::ErrorPtr& e) -> platform::Value {
    failures.push_back(e->description.text());
    platform::Break(platform::Value());
  });
  EXPECT_EQ(Run(), 1);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("ks_dok.cdx"), std::string::npos) << failures[0];
  EXPECT_NE(failures[0].find("OBCY"), std::string::npos) << failures[0];
  EXPECT_NE(failures[0].find("xyzfu(z)"), std::string::npos) << failures[0];
  platform::DbCloseAll();
  EXPECT_EQ(repairtest::ReadRaw(Company(1) / "ks_dok.dbf"), documents);
  EXPECT_EQ(repairtest::ReadRaw(Company(1) / "v_p.dbf"), sales);
  EXPECT_EQ(repairtest::ReadRaw(Company(1) / "v_z.dbf"), purchases);
  EXPECT_EQ(testsupport::ReadFile(Company(1) / "ks_dok.cdx"), index);
}

}  // namespace
