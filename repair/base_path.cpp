/*
 * Builds company folder names from the path text stored in a table field, and raises failures when
 * that path leads nowhere. The text is extended as it stands, so whatever follows its last
 * separator becomes the start of each folder name. RequireBaseFolder tests the folder part alone,
 * while NoCompanyFound spells out both the folder and the name start that were tried.
 */
#include "repair/base_path.h"

#include "orvel_lib/orvel_lib.h"
#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/fs/system_path.h"
#include "platform/text/cp852.h"
#include "platform/workarea/workarea.h"

using namespace platform::literals;

namespace repair {

namespace {
// What the base path puts before "firma" in the company folders' names.
std::string NameLead(const std::string& b_path) {
  return std::string(platform::path::BaseName(b_path));
}
}  // namespace

std::string BasePathIn(const char* alias) {
  return platform::AllTrim(platform::FieldGet(alias, "path").text());
}

// With 7, the base path "C:\dane\" gives "C:\dane\firma7\", but "C:\dane" gives "C:\danefirma7\".
std::string CompanyFolder(const std::string& b_path, int it) {
  return b_path + "firma" + orvel::SL(it, 0) + "\\";
}

std::string BaseFolder(const std::string& b_path) {
  const std::string folder(platform::path::FolderOf(b_path));
  return folder.empty() ? std::string(".\\") : folder;
}

void BasePathNamesNothing(const std::string& b_path, platform::Here here) {
  platform::AtLine(here);
  auto e = platform::MakeError(platform::kErrOpen, "WIRDAN", 1,
                               std::string("Ścieżka z pliku baza.dbf nie wskazuje istniejącego folderu: "_cp) + b_path,
                               "main", b_path, platform::kOsPathNotFound);
  e->Args = platform::List{platform::Value(b_path)};
  platform::RaiseError(e);
}

void RequireBaseFolder(const std::string& b_path, platform::Here here) {
  // "C:\dane\x" passes as soon as "C:\dane\" exists, even if no folder there starts with "xfirma".
  if (!platform::File(BaseFolder(b_path))) BasePathNamesNothing(b_path, here);
}

void NoCompanyFound(const std::string& b_path, platform::Here here) {
  platform::AtLine(here);
  const std::string folder = BaseFolder(b_path);
  const std::string lead = NameLead(b_path);
  auto e = platform::MakeError(platform::kErrOpen, "WIRDAN", 2,
                               std::string("Nie znaleziono żadnej firmy: w folderze "_cp) + folder +
                                   " nie ma folderu " + lead + "firma1 do " + lead +
                                   std::string("firma1000 z plikiem firma.dbf (ścieżka z pliku baza.dbf: \""_cp) +
                                   b_path + "\")",
                               "main", folder, platform::kOsFileNotFound);
  // The failure itself names the folder; Args carries the whole base path, whose end the folder
  // lacks.
  e->Args = platform::List{platform::Value(b_path)};
  platform::RaiseError(e);
}

}  // namespace repair
