#include "repair/check_run.h"

#include "orvel_lib/orvel_lib.h"
#include "platform/callstack/callstack.h"
#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/settings/settings.h"
#include "platform/text/cp852.h"
#include "platform/workarea/inspect.h"
#include "platform/workarea/workarea.h"
#include "repair/base_path.h"
#include "repair/check_failures.h"
#include "repair/check_look.h"
#include "repair/check_output.h"
#include "repair/check_register.h"
#include "repair/check_report.h"
#include "repair/company_walk.h"
#include "repair/qsys.h"
#include "repair/register_pass.h"
#include "repair/run_environment.h"

using namespace platform::literals;

namespace repair {

namespace {
// The counters of v_data.dbf, raised as the run raises them.
void LookAtCounters(CheckReport& report, int it, const std::string& folder, const RegisterLook& sales,
                    const RegisterLook& purchase) {
  if (!OpenForLook(report, it, folder, "v_data.dbf", "vdat")) return;
  ReportBeside(report, it);
  const double p_lpp = platform::FieldGet("vdat", "P_lpp").number();
  const double z_lpp = platform::FieldGet("vdat", "z_lpp").number();
  if (sales.read && p_lpp < sales.highest + 100) report.Counter(it, "p_lpp", p_lpp, sales.highest + 1000);
  if (purchase.read && z_lpp < purchase.highest + 100) report.Counter(it, "z_lpp", z_lpp, purchase.highest + 1000);
  platform::DbCloseArea("vdat");
}

void LookAtCompany(CheckReport& report, int it, const std::string& folder) {
  report.Company(it, folder);
  // The document book: the run blanks the mark of the record it stands on
  // after opening, and the passes look up the documents of the entries.
  Documents docs(report, it, folder);
  // The VAT table that the run holds open while it deletes.
  if (OpenForLook(report, it, folder, "vat_ptu.dbf", "ptu")) {
    ReportBeside(report, it);
    platform::DbCloseArea("ptu");
  }
  const RegisterLook sales = LookAtRegister(SalesRegister(), true, it, folder, report, docs);
  const RegisterLook purchase = LookAtRegister(PurchaseRegister(), false, it, folder, report, docs);
  LookAtCounters(report, it, folder, sales, purchase);
  // What a cut-short write of the company's archives of removed entries left.
  for (const RegisterParams* r : {&SalesRegister(), &PurchaseRegister()}) {
    const std::string archive = ArchivePath(*r, it);
    const std::string stem = archive.substr(0, archive.size() - 4);
    for (const std::string& file : {archive, stem + ".fpt", stem + ".dbt"}) ReportTemporaries(report, it, file);
  }
}

// What an interrupted run left in the temporary folder.
void LookAtTemporaryFolder(CheckReport& report) {
  const std::string temp = QsysText(2);
  for (const char* name : {"av_p.ntx", "av_z.ntx"}) {
    const std::string path = temp + name;
    if (platform::File(path))
      report.Problem(0, CheckProblem::TempIndex, platform::HostPath(path),
                     std::string("tymczasowy indeks pozostawiony przez przerwaną naprawę (naprawa zbuduje go od nowa)"_cp));
  }
  for (const char* name : {"av_p.ntx", "av_z.ntx", "raport.txt", "error.log"})
    ReportTemporaries(report, 0, temp + name);
}

int Check(bool json, CheckOutput& output) {
  CheckReport report(json, output);

  // The run's settings and public lists; the console is not used.
  platform::PublicSet("Qdrk", platform::List(40));
  platform::PublicSet("Qsys", platform::List(172));
  platform::PublicSet("tl", platform::List(500));
  platform::PublicSet("tlt", platform::List(500));
  StartInit();

  // The base table, read even while someone works in the package.
  report.Start(platform::HeldElsewhere("baza.dbf"));
  platform::DbUseAreaReadOnly(".\\baza.dbf", "baza");
  const std::string b_path = BasePathIn("baza");
  platform::DbCloseArea("baza");
  report.BasePath(b_path);
  RequireBaseFolder(b_path);

  Qsys(2) = ".\\temp\\";
  const int companies = WalkCompanies(b_path, 1, kLastCompany, [&report](int it, const std::string& folder) {
    LookAtCompany(report, it, folder);
  });
  if (companies == 0) NoCompanyFound(b_path);
  LookAtTemporaryFolder(report);
  report.Summary();
  return report.Status();
}

int Run(bool json, CheckOutput& output) {
  ROUTINE("CHECKRUN");
  CheckFailures failures(output);
  int status = 1;
  try {
    status = Check(json, output);
  } catch (const platform::BreakException&) {
    status = 1;
  }
  output.Flush();
  platform::DbCloseAll();
  return status;
}

}  // namespace

int CheckRun(bool json) {
  CheckOutput output;
  return Run(json, output);
}

int CheckRun(bool json, std::ostream& out, std::ostream& err) {
  CheckOutput output(out, err);
  return Run(json, output);
}

}  // namespace repair
