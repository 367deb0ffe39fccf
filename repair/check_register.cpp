#include "repair/check_register.h"

#include <algorithm>
#include <vector>

#include "orvel_lib/orvel_lib.h"
#include "platform/fs/fs.h"
#include "platform/text/cp852.h"
#include "platform/workarea/inspect.h"
#include "platform/workarea/workarea.h"
#include "repair/check_failures.h"
#include "repair/check_look.h"

using namespace platform::literals;

namespace repair {

namespace {

bool Marked(const platform::Value& z) { return z.IsText() && platform::AllTrim(z.text()) != ""; }

// The rule for an entry whose key cannot be read from its bytes: it is never
// removed as a duplicate, so it leaves its group, and a group left with one
// entry is no group. The register pass applies the same rule.
std::vector<std::vector<std::uint32_t>> WithoutUnreadable(std::vector<std::vector<std::uint32_t>> groups,
                                                          const std::vector<std::uint32_t>& unreadable) {
  if (unreadable.empty()) return groups;
  std::vector<std::vector<std::uint32_t>> kept;
  for (auto& g : groups) {
    std::erase_if(g, [&](std::uint32_t r) { return std::binary_search(unreadable.begin(), unreadable.end(), r); });
    if (g.size() >= 2) kept.push_back(std::move(g));
  }
  return kept;
}

}  // namespace

Documents::Documents(CheckReport& report, int it, const std::string& folder) {
  open_ = OpenForLook(report, it, folder, "ks_dok.dbf", "dok");
  if (!open_) return;
  ReportBeside(report, it);
  if (Marked(platform::FieldGet("dok", "z"))) report.Marks(it, "ks_dok.dbf", 1);
}

Documents::~Documents() {
  if (open_) platform::DbCloseArea("dok");
}

std::string Documents::Name(double lpp_ks) {
  if (!open_) return {};
  if (!read_) {
    read_ = true;
    // The pass seeks in the order on lpp: of equal numbers the first in
    // record order is found. A book without names gives none.
    KeptFailure kept;
    platform::DbSelectArea("dok");
    platform::EvalRecords({"lpp", "nazwa"}, platform::RecordsOf::Visible,
                          [&](std::uint32_t, const std::vector<platform::Value>& v) {
                            names_.try_emplace(v[0].number(), v[1].IsText() ? v[1].text() : std::string());
                          });
  }
  auto found = names_.find(lpp_ks);
  return found == names_.end() ? std::string() : found->second;
}

RegisterLook LookAtRegister(const RegisterParams& r, bool sales, int it, const std::string& folder,
                            CheckReport& report, Documents& docs) {
  RegisterLook look;
  const std::string table(r.table);
  const std::string mark = sales ? "(S)" : "(Z)";
  if (!OpenForLook(report, it, folder, r.table, r.alias)) return look;
  ReportBeside(report, it);

  // The highest entry number over the visible entries (0 for none), and the
  // marks that clearing them would take away.
  std::size_t marks = 0;
  bool first = true;
  platform::EvalRecords({"lpp", "z"}, platform::RecordsOf::Visible,
                        [&](std::uint32_t, const std::vector<platform::Value>& v) {
                          const double lpp = v[0].number();
                          if (first || look.highest < lpp) look.highest = lpp;
                          first = false;
                          if (Marked(v[1])) ++marks;
                        });
  look.read = true;
  report.Marks(it, table, marks);

  // Entries whose key cannot be read.
  const std::vector<std::uint32_t> unreadable = platform::UncleanKeyRecords(r.key);
  for (std::uint32_t recno : unreadable)
    report.Problem(it, CheckProblem::UnreadableKey, platform::HostPath(folder + table),
                   std::string("rekord "_cp) + orvel::SL(recno, 0) +
                       std::string(": klucza nie da się odczytać z zapisanych bajtów; wpis nie jest usuwany jako duplikat"_cp));

  // The duplicate groups, as the pass's scan in key order finds them.
  const auto groups = WithoutUnreadable(platform::EqualKeyGroups(r.key), unreadable);
  std::size_t entries = 0;
  for (const auto& g : groups) entries += g.size();
  report.Register(it, table, mark, groups.size(), entries, sales);
  int number = 0;
  for (const auto& g : groups) {
    ++number;
    for (std::uint32_t recno : g) {
      platform::DbSelectArea(r.alias);
      platform::DbGoto(recno);
      CheckEntry e;
      e.group = number;
      e.recno = recno;
      e.lpp = platform::FieldGet(r.alias, "lpp").number();
      if (sales) e.kor_fisk = platform::FieldGet(r.alias, "kor_fisk").text();
      e.lpp_ks = platform::FieldGet(r.alias, "lpp_ks").number();
      {
        KeptFailure kept;  // a register without these fields shows none
        const platform::Value data = platform::FieldGet(r.alias, "data");
        if (data.IsDate()) e.data = data.date();
        const platform::Value netto = platform::FieldGet(r.alias, "netto");
        if (netto.IsNumber()) e.netto = netto;
      }
      e.contractor = docs.Name(e.lpp_ks);
      platform::DbSelectArea(r.alias);
      report.Duplicate(it, table, e, sales);
    }
  }

  // A register with duplicates is packed: what was flagged before goes too.
  if (!groups.empty()) {
    std::vector<std::uint32_t> flagged;
    platform::DbSelectArea(r.alias);
    platform::EvalRecords({}, platform::RecordsOf::Flagged,
                          [&](std::uint32_t recno, const std::vector<platform::Value>&) { flagged.push_back(recno); });
    report.Flagged(it, table, flagged);
  }
  platform::DbCloseArea(r.alias);
  return look;
}

}  // namespace repair
