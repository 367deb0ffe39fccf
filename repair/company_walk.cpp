#include "repair/company_walk.h"

#include "orvel_lib/orvel_lib.h"
#include "platform/console/console.h"
#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/text/cp852.h"
#include "platform/workarea/workarea.h"
#include "repair/base_path.h"
#include "repair/qsys.h"

using namespace platform::literals;

namespace repair {

std::string OpenBaseTable() {
  // The base table; it does not open while someone works in the package.
  if (!orvel::OTWORZ(".\\", "baza.dbf", "baza")) {
    platform::QOut("Ktoś pracuje w programie!!!!. Naciśnij jakis klawisz"_cp);
    orvel::INKEY1();
    platform::ErrorLevel(kExitBaseTableBusy);
    platform::Quit();
  }

  // The base path.
  const std::string b_path = BasePathIn("baza");
  platform::DbKeepHeldAfterClose("baza");
  orvel::ZAMKNIJ("baza");
  RequireBaseFolder(b_path);
  return b_path;
}

int WalkCompanies(const std::string& b_path, int first, int last,
                  const std::function<void(int it, const std::string& folder)>& visit) {
  int companies = 0;
  for (int it = first; it <= last; ++it) {
    const std::string folder = CompanyFolder(b_path, it);
    Qsys(1) = folder;
    // A company exists when its folder holds firma.dbf.
    if (!platform::FileInFolder(folder, "firma.dbf")) continue;
    ++companies;
    visit(it, folder);
  }
  return companies;
}

}  // namespace repair
