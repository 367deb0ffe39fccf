// The check's prediction against what the repair then does, in-process, on
// small packages that each show one of the register pass's rules.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dbesys/dbesys.h"
#include "platform/workarea/workarea.h"
#include "repair/check_run.h"
#include "repair_fixture.h"

namespace {

using repairtest::Entry;

// The value of a member of one JSON line as its text (strings without their
// quotes; the check writes no nested quotes in the members read here).
std::string Member(const std::string& line, const std::string& key) {
  // The tag includes the colon with no blank before it, and the first match wins. A missing key
  // gives an empty string, the same answer as an empty value.
  const std::string tag = "\"" + key + "\":";
  auto at = line.find(tag);
  if (at == std::string::npos) return {};
  at += tag.size();
  if (line[at] == '"') {
    auto end = line.find('"', at + 1);
    return line.substr(at + 1, end - at - 1);
  }
  // A bare number runs to the next comma or closing brace, so "to":1030} gives 1030.
  auto end = line.find_first_of(",}", at);
  return line.substr(at, end - at);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// What a repair removes or raises, as "table lpp kor" and "field to".
struct Outcome {
  // A multiset, because the entries of one group can share the same text: three sales entries 3
  // with a blank kor count as three removals, not one.
  std::multiset<std::string> removed;
  std::set<std::string> counters;
  bool operator==(const Outcome&) const = default;
};

// GoogleTest prints both outcomes through this when the comparison fails.
std::ostream& operator<<(std::ostream& o, const Outcome& x) {
  o << "removed:";
  for (const auto& r : x.removed) o << " [" << r << "]";
  o << " counters:";
  for (const auto& c : x.counters) o << " [" << c << "]";
  return o;
}

class CheckPrediction : public repairtest::RepairRun, public ::testing::WithParamInterface<int> {
 protected:
  // Runs the check in the package; answers its exit status.
  int Check(std::string& out, std::string& err) {
    testsupport::ChangeDir cd(root());
    dbeSys();
    std::ostringstream o, e;
    const int status = repair::CheckRun(true, o, e);
    out = o.str();
    err = e.str();
    return status;
  }

  static Outcome Predicted(const std::string& json) {
    Outcome x;
    for (const auto& l : Lines(json)) {
      const std::string kind = Member(l, "kind");
      // Member answers empty for an absent or empty kor_fisk, so a purchase line ends in a blank
      // after its lpp, just as Visible writes it.
      if (kind == "duplicate")
        x.removed.insert(Member(l, "table") + " " + Member(l, "lpp") + " " + Member(l, "kor_fisk"));
      if (kind == "counter") x.counters.insert(Member(l, "field") + " " + Member(l, "to"));
    }
    return x;
  }

  // The visible entries of a register as "table lpp kor".
  std::multiset<std::string> Visible(int company, const std::string& table) {
    std::multiset<std::string> out;
    for (const auto& rec : repairtest::ReadRaw(Company(company) / table)) {
      // Entries flagged before the run are left out, so their loss in the pack is not counted as a
      // removal the check should have predicted.
      if (rec.deleted) continue;
      // The number fills bytes 1 to 10 and is trimmed to match the JSON text. The sales kor at
      // byte 11 stays untrimmed, since a blank one is a value too.
      const std::string lpp = platform::AllTrim(rec.bytes.substr(1, 10));
      out.insert(table + " " + lpp + " " + (table == "v_p.dbf" ? rec.bytes.substr(11, 1) : std::string()));
    }
    return out;
  }
};

struct Case {
  const char* what;
  pkgbuild::Company company;
};

pkgbuild::Company Make(std::vector<pkgbuild::RegisterEntry> sales, std::vector<pkgbuild::RegisterEntry> purchase,
                       double p_lpp, double z_lpp) {
  pkgbuild::Company c;
  c.sales = std::move(sales);
  c.purchase = std::move(purchase);
  c.p_lpp = p_lpp;
  c.z_lpp = z_lpp;
  for (double d = 1; d <= 12; ++d) c.documents.push_back(repairtest::Doc(d));
  return c;
}

const std::vector<Case>& Cases() {
  // Counters are raised to highest + 1000 when below highest + 100. In the fourth case 120 stays,
  // as 20 + 100 is not above it, while 50 with an empty register becomes 1000. In the fifth, 99
  // becomes 1000 and 129 becomes 1030, although both entries 30 that set the highest are
  // themselves removed.
  static const std::vector<Case> cases = {
      {"sales: the same lpp with another kor_fisk is no duplicate; purchase: the same lpp is",
       Make({Entry(1, "A", 1), Entry(1, "B", 2), Entry(2, " ", 3)}, {Entry(1, "A", 1), Entry(1, "B", 2)}, 5000, 5000)},
      {"a group of three and two groups of two",
       Make({Entry(3, " ", 1), Entry(3, " ", 2), Entry(3, " ", 3), Entry(4, " ", 4)},
            {Entry(5, " ", 5), Entry(6, " ", 6), Entry(5, " ", 7), Entry(6, " ", 8), Entry(7, " ", 9)}, 5000, 5000)},
      {"a record flagged before the run takes no part in a group, and goes with the pack",
       Make({Entry(8, " ", 1), Entry(8, " ", 2, true), Entry(9, " ", 3), Entry(9, " ", 4), Entry(9, " ", 5, true)},
            {Entry(10, " ", 6), Entry(10, " ", 7, true)}, 5000, 5000)},
      {"counters: at highest + 100 left; an empty register raises from below 100",
       Make({Entry(20, " ", 1)}, {}, 120, 50)},
      {"counters: highest + 99 raised, duplicates included in the highest",
       Make({}, {Entry(30, " ", 1), Entry(30, " ", 2)}, 99, 129)},
      {"nothing to do", Make({Entry(1, " ", 1), Entry(2, " ", 2)}, {Entry(1, " ", 1)}, 500, 500)},
  };
  return cases;
}

TEST_P(CheckPrediction, PredictsTheEntriesAndCountersTheRepairThenTakes) {
  const Case& c = Cases()[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(c.what);
  pkgbuild::Package p;
  p.companies = {c.company};
  Build(p);

  std::string json, err;
  const int status = Check(json, err);
  EXPECT_EQ(err, "");
  const Outcome predicted = Predicted(json);
  // Status 3 means there is work to do, 0 that there is none.
  EXPECT_EQ(status, predicted.removed.empty() && predicted.counters.empty() ? 0 : 3) << json;

  // Taken before Run, which rewrites the registers in place.
  const auto salesBefore = Visible(1, "v_p.dbf"), purchaseBefore = Visible(1, "v_z.dbf");
  ASSERT_EQ(Run(), 0);
  Outcome actual;
  for (auto [before, table] : {std::pair{salesBefore, "v_p.dbf"}, std::pair{purchaseBefore, "v_z.dbf"}}) {
    // Erasing by iterator takes out one copy; erasing by value would drop every equal entry and
    // hide removals. What remains in this local copy is what the repair removed.
    for (const auto& e : Visible(1, table)) before.erase(before.find(e));
    actual.removed.insert(before.begin(), before.end());
  }
  const auto counters = repairtest::ReadRecords(Company(1) / "v_data.dbf").at(0);
  const double p_lpp = counters.at("P_LPP").number(), z_lpp = counters.at("Z_LPP").number();
  // Only a changed counter is recorded, since the check is expected to list just the ones to be
  // raised.
  if (p_lpp != c.company.p_lpp) actual.counters.insert("p_lpp " + platform::NumberToText(p_lpp));
  if (z_lpp != c.company.z_lpp) actual.counters.insert("z_lpp " + platform::NumberToText(z_lpp));
  EXPECT_EQ(predicted, actual) << json;

  // Once repaired, nothing is left to do.
  std::string again;
  EXPECT_EQ(Check(again, err), 0) << again;
}

// The range excludes 6, giving indexes 0 to 5 for the six cases; a case added to the list runs
// only if this bound grows with it.
INSTANTIATE_TEST_SUITE_P(Rules, CheckPrediction, ::testing::Range(0, 6));

}  // namespace
