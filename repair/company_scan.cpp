#include "repair/company_scan.h"

#include "orvel_lib/orvel_lib.h"
#include "platform/callstack/callstack.h"
#include "platform/console/console.h"
#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/settings/settings.h"
#include "platform/text/cp852.h"
#include "platform/workarea/workarea.h"
#include "repair/qsys.h"
#include "repair/register_pass.h"
#include "repair/run_environment.h"
#include "repair/run_report.h"
#include "repair/run_state.h"

using namespace platform::literals;

namespace repair {

namespace {
constexpr int kLastCompany = 1000;
// Exit status after the message that someone is working in the package.
constexpr int kExitBaseTableBusy = 2;
}  // namespace

std::string CompanyFolder(const std::string& b_path, int it) {
  return b_path + "firma" + orvel::SL(it, 0) + "\\";
}

// The folder in which the company folders are looked for: the base path up
// to its last "\" (the current folder when it has none).
std::string BaseFolder(const std::string& b_path) {
  auto slash = b_path.rfind('\\');
  return slash == std::string::npos ? std::string(".\\") : b_path.substr(0, slash + 1);
}

// A base path that names nothing is a failure: the walk would find no
// company and report that all are fine. An empty one is the base table's
// own fault and names that table.
void BasePathNamesNothing(const std::string& b_path, platform::Here here) {
  platform::AtLine(here);
  const bool empty = b_path.empty();
  auto e = platform::MakeError(platform::kErrOpen, "WIRDAN", 1,
                               empty ? std::string("Pole path w pliku baza.dbf jest puste"_cp)
                                     : std::string("Ścieżka z pliku baza.dbf nie wskazuje istniejącego folderu: "_cp) + b_path,
                               "main", empty ? std::string("baza.dbf") : b_path, platform::kOsPathNotFound);
  e->Args = platform::List{platform::Value(b_path)};
  platform::RaiseError(e);
}

void main() {
  ROUTINE("MAIN");
  RunState s;

  OpenRunEnvironment();

  // The base table; it does not open while someone works in the package.
  if (!orvel::OTWORZ(".\\", "baza.dbf", "baza")) {
    platform::QOut("Ktoś pracuje w programie!!!!. Naciśnij jakis klawisz"_cp);
    orvel::INKEY1();
    platform::ErrorLevel(kExitBaseTableBusy);
    platform::Quit();
  }

  // The base path.
  const std::string b_path = platform::AllTrim(platform::FieldGet("baza", "path").text());
  orvel::ZAMKNIJ("baza");
  // A base path whose folder does not exist is reported, not walked.
  if (b_path.empty() || !platform::File(BaseFolder(b_path))) BasePathNamesNothing(b_path);

  // The temporary folder.
  Qsys(2) = ".\\temp\\";
  platform::Set(platform::kSetConsole, "ON");

  // The report list starts empty; the first progress line goes to the top row.
  s.st = "";
  s.x = 0;
  s.ok = true;

  // Every company number, each once.
  for (s.it = 1; s.it <= kLastCompany; ++s.it) {
    // The company's folder; the error log names it if this company fails.
    const std::string folder = CompanyFolder(b_path, s.it);
    Qsys(1) = folder;

    // A company exists when its folder holds firma.dbf.
    if (!platform::File(folder + "firma.dbf")) continue;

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
    if (platform::FieldGet("vdat", "P_lpp").number() < s.maxP + 100)
      platform::FieldPut("vdat", "p_lpp", s.maxP + 1000);
    if (platform::FieldGet("vdat", "z_lpp").number() < s.maxZ + 100)
      platform::FieldPut("vdat", "z_lpp", s.maxZ + 1000);
    orvel::ZAMKNIJ("vdat");
  }

  // The report.
  RunReport(s);
}

}  // namespace repair
