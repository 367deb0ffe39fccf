#include "repair/run_report.h"

#include "orvel_lib/orvel_lib.h"
#include "platform/console/dialogs.h"
#include "platform/fs/fs.h"
#include "platform/fs/system_path.h"
#include "platform/process/process.h"
#include "platform/text/cp852.h"
#include "repair/qsys.h"

using namespace platform::literals;

namespace repair {

std::string ProgramFolder() {
  const std::string path = platform::Upper(platform::AppName(true));
  const std::string file = "WIRDAN" + platform::Upper(platform::ExecutableSuffix());
  // The last occurrence: the program's own file name ends the path, while a
  // folder above it may carry the same name.
  auto at = path.rfind(file);
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

// True when the program was started in its own folder (as on the users'
// workstations): then the report under the program's folder is the one the
// run wrote.
bool StartedInItsOwnFolder() {
  const std::string program = platform::AppName(true);
  return platform::path::ParentFolder(program) == platform::FullName(".\\");
}

void RunReport(RunState& s, platform::Here here) {
  // A step of main: a failure in it is reported from main, at the step's line.
  platform::StepAt step(here);

  // The report file, also when nothing was repaired.
  orvel::WRITEFILE(QsysText(2) + "raport.txt", s.st);

  // Nothing needed repair.
  if (s.okk) {
    platform::MsgBox("Wszystkie Firmy są OK"_cp, "Kontrola");
    return;
  }

  // The list of repaired registers.
  platform::MsgBox(s.st, "Lista firm w temp\\raport.txt");

  // The program folder.
  Qsys(152) = ProgramFolder();

  // Where the list is kept: under the program's folder when that is where
  // the run wrote it; otherwise the file the run wrote, as the host spells it.
  const std::string list = StartedInItsOwnFolder() ? QsysText(152) + "TEMP\\Raport.txt"
                                                   : platform::FullName(QsysText(2) + "raport.txt");
  platform::MsgBox("UWAGA! Lista porpawionych firm w pliku" + std::string("\r\n") + list,
                   "Lista firm w temp\\raport.txt");
}

}  // namespace repair
