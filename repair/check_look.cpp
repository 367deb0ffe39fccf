/*
 * Reports through CheckReport what is wrong with a table and the files beside it, changing none of
 * them. OpenForLook comes first, since ReportBeside takes no table and works on the area that open
 * made current. ReportTemporaries needs only a file name, not an open table.
 */
#include "repair/check_look.h"

#include "platform/fs/fs.h"
#include "platform/text/cp852.h"
#include "platform/workarea/inspect.h"
#include "platform/workarea/workarea.h"
#include "repair/check_failures.h"

using namespace platform::literals;

namespace repair {

bool OpenForLook(CheckReport& report, int it, const std::string& folder, std::string_view file,
                 std::string_view alias) {
  const std::string path = folder + std::string(file);
  // Must stand before the open: with the check's handler registered, a failure is then stored here
  // instead of ending the check.
  KeptFailure kept;
  const bool opened = platform::DbUseAreaReadOnly(path, alias);
  if (opened && !kept.Failed()) return true;
  // The open can succeed although a failure was kept on the way. The area is closed so that the
  // alias is not left in use, and the text reported below is still that of the first failure.
  if (opened) platform::DbCloseArea(alias);
  report.Problem(it, CheckProblem::DamagedTable, platform::HostPath(path),
                 std::string("tabela nie daje się odczytać: "_cp) + kept.Text());
  return false;
}

void ReportTemporaries(CheckReport& report, int it, const std::string& systemPath) {
  for (const auto& t : platform::fs::LeftoverTemporaries(platform::HostPath(systemPath)))
    report.Problem(it, CheckProblem::Temporary, t,
                   std::string("plik tymczasowy pozostawiony przez przerwany zapis (naprawa go usunie)"_cp));
}

void ReportBeside(CheckReport& report, int it) {
  // A kind without a case here would go unreported, as the switch has no default.
  for (const auto& l : platform::LeftoversBeside()) {
    switch (l.kind) {
      case platform::Leftover::Kind::Temporary:
        report.Problem(it, CheckProblem::Temporary, l.hostPath,
                       std::string("plik tymczasowy pozostawiony przez przerwany zapis (naprawa go usunie)"_cp));
        break;
      case platform::Leftover::Kind::RebuildNote:
        report.Problem(it, CheckProblem::RebuildNote, l.hostPath,
                       std::string("notatka przerwanej naprawy: indeks trzeba odbudować (naprawa go odbuduje)"_cp));
        break;
      case platform::Leftover::Kind::PackNote:
        report.Problem(it, CheckProblem::ArchiveNote, l.hostPath,
                       std::string("notatka przerwanego pakowania z archiwum (naprawa je dokończy albo cofnie)"_cp));
        break;
    }
  }
  for (const auto& o : platform::StructuralOrdersOutOfStep()) {
    std::string text = "zlecenie " + o.order + ": ";
    switch (o.why) {
      case platform::OrderOutOfStep::Why::Unreadable:
        text += std::string("nie daje się odczytać: "_cp) + o.failure;
        break;
      case platform::OrderOutOfStep::Why::KeyForm:
        text += std::string("klucze innego typu lub długości niż wyrażenie"_cp);
        break;
      case platform::OrderOutOfStep::Why::Keys:
        text += std::string("klucze nie odpowiadają rekordom tabeli"_cp);
        break;
    }
    // One problem for each order, so an index file with three unfit orders is reported three
    // times.
    report.Problem(it, CheckProblem::IndexOutOfStep, o.file, text);
  }
}

}  // namespace repair
