// After a repair every index of the register and of the document book agrees
// with its table.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/collation/collation.h"
#include "platform/text/cp852.h"
#include "repair/register_pass.h"
#include "repair/repair_fixture.h"

using repairtest::Doc;
using repairtest::Entry;

namespace {

class IndexesAfterRepair : public repairtest::RepairRun {};

// Record numbers sorted by a key computed from the table's records.
template <typename Key>
std::vector<std::uint32_t> SortedBy(const std::vector<std::map<std::string, platform::Value>>& recs, Key key) {
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 1; i <= recs.size(); ++i) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return key(recs[a - 1]) < key(recs[b - 1]);
  });
  return order;
}

TEST_F(IndexesAfterRepair, RegisterOrdersAreRebuiltAndTheDocumentBookFollowsItsMarker) {
  pkgbuild::Company c = pkgbuild::Generate(1, 300, 5, 2, 4);
  c.documentOrders = {{"lpp", "lpp"}, {"znak", "z+str(lpp,10,0)"}};
  pkgbuild::Package p;
  p.companies = {c};
  Build(p);
  ASSERT_EQ(Run(), 0);

  for (const char* table : {"v_p.dbf", "v_z.dbf"}) {
    auto path = Company(1) / table;
    auto recs = repairtest::ReadRecords(path);
    ASSERT_EQ(recs.size(), 300u - 5u) << table;  // five entries lost their copies and themselves, pre-deleted went
    bool sales = std::string(table) == "v_p.dbf";
    std::vector<std::string> tags = {"LPP", "DAT", "LPK"};
    if (sales) tags.push_back("FIS");
    EXPECT_EQ(repairtest::StructuralTags(path), tags);

    EXPECT_EQ(repairtest::TagOrder(path, "lpp"), SortedBy(recs, [](auto& r) { return r.at("LPP").number(); }));
    EXPECT_EQ(repairtest::TagOrder(path, "lpk"), SortedBy(recs, [](auto& r) { return r.at("LPP_KS").number(); }));
    // Character keys: the generated texts hold digits and blanks only, so byte
    // order and the Polish collation agree.
    auto datKey = [&](auto& r) {
      return r.at(sales ? "MC" : "RMC").text() + r.at("DATA").date().Dtos() + platform::Str(r.at("LPP").number(), 10, 0);
    };
    EXPECT_EQ(repairtest::TagOrder(path, "dat"), SortedBy(recs, datKey));
    if (sales) {
      auto fisKey = [](auto& r) { return platform::Str(r.at("LPP").number(), 10, 0) + r.at("KOR_FISK").text(); };
      EXPECT_EQ(repairtest::TagOrder(path, "fis"), SortedBy(recs, fisKey));
    }
  }

  // The document book's tag reading z agrees with the markers written.
  auto docs = repairtest::ReadRecords(Company(1) / "ks_dok.dbf");
  auto marked = std::count_if(docs.begin(), docs.end(), [](auto& r) { return r.at("Z").text() == repair::Marker(); });
  std::set<double> linked;
  for (const auto* reg : {&c.sales, &c.purchase}) {
    std::map<double, int> count;
    for (const auto& e : *reg)
      if (!e.deleted) ++count[e.lpp];
    for (const auto& e : *reg)
      if (!e.deleted && count[e.lpp] > 1) linked.insert(e.lpp_ks);
  }
  EXPECT_EQ(marked, static_cast<long>(linked.size()));
  auto znak = [](auto& r) { return r.at("Z").text() + platform::Str(r.at("LPP").number(), 10, 0); };
  EXPECT_EQ(repairtest::TagOrder(Company(1) / "ks_dok.dbf", "znak"), SortedBy(docs, znak));
}

}  // namespace
