#include "repair/restore_run.h"

#include <map>
#include <vector>

#include "orvel_lib/orvel_lib.h"
#include "platform/callstack/callstack.h"
#include "platform/console/console.h"
#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/settings/settings.h"
#include "platform/text/cp852.h"
#include "platform/workarea/workarea.h"
#include "repair/base_path.h"
#include "repair/company_walk.h"
#include "repair/qsys.h"
#include "repair/register_pass.h"
#include "repair/removal_record.h"
#include "repair/removed_list.h"
#include "repair/run_environment.h"

using namespace platform::literals;

namespace repair {

namespace {

// Which archived records come back flagged for deletion: those that were
// flagged before the repair. A duplicate that the repair removed carries the
// marker in `z` (a run clears `z` of every visible entry first); it comes back
// as an entry.
std::vector<bool> StaysFlagged(const std::string& archive) {
  std::vector<bool> flags;
  // Every record of the archive is flagged: each is read.
  const platform::Value deleted = platform::Set(platform::kSetDeleted, "OFF");
  platform::DbUseArea(archive, "arch");
  platform::DbGoTop();
  while (!platform::Eof()) {
    flags.push_back(!(platform::FieldGet("arch", "z") == platform::Value(Marker())));
    platform::DbSkip(1);
  }
  orvel::ZAMKNIJ("arch");
  platform::Set(platform::kSetDeleted, deleted);
  return flags;
}

// The register's archived entries back into it, and its orders rebuilt;
// answers how many came back.
long RestoreRegister(const RegisterParams& r, const char* label, int it, const std::string& stamp) {
  const std::string folder = QsysText(1);
  const std::string archive = ArchivePath(r, it);
  if (!platform::File(archive)) return 0;
  // The register's open settles what a restore cut short left beside it
  // (an index not yet rebuilt).
  orvel::OTWORZ(folder, r.table, r.alias);
  orvel::ZAMKNIJ(r.alias);
  const long restored =
      platform::RestoreFromArchive(folder + std::string(r.tableName), archive, StaysFlagged(archive), "z");
  // The list of removed entries says the archive is empty again (also when
  // an undo cut short emptied it before saying so).
  if (restored >= 0) ListUndone(r, it, stamp);
  if (restored <= 0) return 0;
  orvel::INDEXON(folder + std::string(r.tableName), r.orders);
  platform::QOut("Firma " + orvel::SL(it, 0) + " (" + label + std::string("): przywrócono "_cp) +
                 orvel::SL(restored, 0) + std::string(" rekordów"_cp));
  return restored;
}

// The documents' markers as the record says they were before the repairs;
// the record then goes.
void RestoreDocuments(int it) {
  const std::string record = DocumentRecordPath(it);
  if (!platform::File(record)) return;
  const std::map<double, bool> before = DocumentsBefore(it);
  orvel::OTWORZ(QsysText(1), "ks_dok.dbf", "dok", "lpp");
  for (const auto& [lpp, marked] : before)
    if (platform::DbSeek(platform::Value(lpp))) platform::FieldPut("dok", "z", marked ? Marker() : std::string());
  orvel::ZAMKNIJ("dok");
  platform::FErase(record);
}
}  // namespace

int RestoreRun(int company) {
  ROUTINE("RESTORE");

  OpenRunEnvironment();
  const std::string stamp = RunStamp();

  // The base table, held to the end as by the run: the package cannot start
  // under a restore, and nothing is restored while someone works in it.
  const std::string b_path = OpenBaseTable();

  Qsys(2) = ".\\temp\\";
  platform::Set(platform::kSetConsole, "ON");

  long total = 0;
  const int first = company > 0 ? company : 1;
  const int last = company > 0 ? company : kLastCompany;
  WalkCompanies(b_path, first, last, [&](int it, const std::string&) {
    total += RestoreRegister(SalesRegister(), "S", it, stamp);
    total += RestoreRegister(PurchaseRegister(), "Z", it, stamp);
    // Once both registers hold their entries again, their documents lose
    // the markers the repairs set.
    RestoreDocuments(it);
  });

  if (total == 0) platform::QOut("Nie było czego przywracać: w temp\\usun\\ nie ma usuniętych rekordów"_cp);
  else platform::QOut(std::string("Przywrócono razem rekordów: "_cp) + orvel::SL(total, 0));
  return platform::ErrorLevel();
}

}  // namespace repair
