#include "repair/company_scan.h"

#include "orvel_lib/orvel_lib.h"
#include "platform/callstack/callstack.h"
#include "platform/console/console.h"
#include "platform/error/error.h"
#include "platform/settings/settings.h"
#include "platform/text/cp852.h"
#include "platform/workarea/workarea.h"
#include "repair/base_path.h"
#include "repair/company_walk.h"
#include "repair/qsys.h"
#include "repair/register_pass.h"
#include "repair/removed_list.h"
#include "repair/run_environment.h"
#include "repair/run_report.h"
#include "repair/run_state.h"

using namespace platform::literals;

namespace repair {

// The counter table stands on its record: one without a record on which the
// counters could be raised is a failure naming it (one that did not open
// fails here too, naming why).
void RequireCounterRecord(const std::string& table, platform::Here here = {}) {
  platform::AtLine(here);
  if (!platform::DbRequireAlias("vdat", "main", here) || !platform::Eof(here)) return;
  auto e = platform::MakeError(platform::kErrCorrupt, "WIRDAN", 3,
                               std::string("Tabela liczników nie ma rekordu: "_cp) + table, "main", table);
  e->Args = platform::List{platform::Value(table)};
  platform::RaiseError(e);
}

// Steps 8 to 12 for one company that exists: the document book, the
// progress line, the two register passes and the counters.
void RepairCompany(RunState& s, const std::string& folder) {
  // The document book's current record loses its mark.
  orvel::OTWORZ(folder, "ks_dok.dbf", "dok");
  platform::FieldPut("dok", "z", "");
  orvel::ZAMKNIJ("dok");

  // The progress line; it replaces the previous one when that company's
  // purchase register needed no repair.
  if (s.ok) platform::SetPos(s.x, 0);
  s.ok = true;
  platform::QOut(" - Firma nr:" + platform::PadL(orvel::SL(s.it, 0), 3) + ":");
  s.x = platform::Row() - 1;

  // Sales register.
  s.maxP = RegisterPass(SalesRegister(), s);

  // Purchase register.
  s.ok = true;
  s.maxZ = RegisterPass(PurchaseRegister(), s);

  // The next-number counters.
  orvel::OTWORZ(folder, "v_data.dbf", "vdat");
  RequireCounterRecord(folder + "v_data.dbf");
  if (platform::FieldGet("vdat", "P_lpp").number() < s.maxP + 100)
    platform::FieldPut("vdat", "p_lpp", s.maxP + 1000);
  if (platform::FieldGet("vdat", "z_lpp").number() < s.maxZ + 100)
    platform::FieldPut("vdat", "z_lpp", s.maxZ + 1000);
  orvel::ZAMKNIJ("vdat");
}

void main() {
  ROUTINE("MAIN");
  RunState s;

  OpenRunEnvironment();
  // The run's date and time, for the list of removed entries.
  s.stamp = RunStamp();

  // The base table and its base path; the program ends here while someone
  // works in the package.
  const std::string b_path = OpenBaseTable();

  // The temporary folder.
  Qsys(2) = ".\\temp\\";
  platform::Set(platform::kSetConsole, "ON");

  // The report list starts empty; the first progress line goes to the top row.
  s.st = "";
  s.x = 0;
  s.ok = true;

  // Every company number, each once.
  const int companies = WalkCompanies(b_path, 1, kLastCompany, [&s](int it, const std::string& folder) {
    s.it = it;
    RepairCompany(s, folder);
  });

  // The report, when the walk found something to report on.
  if (companies == 0) NoCompanyFound(b_path);
  RunReport(s);
}

}  // namespace repair
