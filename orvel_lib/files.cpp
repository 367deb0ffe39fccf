// Folder creation and whole-file writing.
#include "orvel_lib/orvel_lib.h"
#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/text/cp852.h"

namespace orvel {

using namespace platform::literals;

bool MKDIR(std::string_view folder) { return platform::MakeDir(folder); }

bool WRITEFILE(std::string_view file, const std::string& text, Here here) {
  platform::AtLine(here);
  int osCode = 0;
  // One run at a time works in a package (it holds the base table for
  // exclusive use), so no other writer of this file is at work: what a write
  // of it that was cut short (a crash) left beside it goes first.
  platform::fs::RemoveLeftoverTemporaries(platform::HostPath(file));
  if (platform::fs::ReplaceFile(platform::HostPath(file), text, &osCode)) return true;
  // A file that cannot be written is a failure like any other: the handler
  // decides, and its answer is taken as the result.
  auto e = platform::MakeError(platform::kErrCreate, "ORVEL", 1, std::string("Nie można zapisać pliku"_cp),
                               "WRITEFILE", std::string(file), osCode);
  e->Args = platform::List{platform::Value(std::string(file))};
  e->canDefault = true;
  return platform::RaiseError(e).logical();
}

}  // namespace orvel
