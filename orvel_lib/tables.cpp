// The library's table operations: open, close, register deletes, index rebuild.
#include <string>

#include "orvel_lib/orvel_lib.h"
#include "platform/error/error.h"
#include "platform/workarea/workarea.h"

namespace orvel {

bool OTWORZ(std::string_view folder, std::string_view file, std::string_view alias, Here here) {
  platform::AtLine(here);
  return platform::DbUseArea(std::string(folder) + std::string(file), alias, {}, here);
}

bool OTWORZ(std::string_view folder, std::string_view file, std::string_view alias,
            std::string_view order, Here here) {
  if (!OTWORZ(folder, file, alias, here)) return false;
  if (platform::OrdSetFocus(order, here)) return true;
  auto error = platform::MakeError(platform::kErrNoOrder, "DBFDBE", 1201,
                                   "Indeks tabeli nie zawiera zlecenia " + std::string(order),
                                   "OTWORZ", std::string(folder) + std::string(file));
  error->Args = platform::List{std::string(folder), std::string(file), std::string(alias), std::string(order)};
  platform::RaiseError(error);
  return false;
}

void ZAMKNIJ(std::string_view alias, Here here) {
  platform::AtLine(here);
  platform::DbCloseArea(alias, here);
}

namespace {
// The register delete works with the VAT table and the document book open
// beside the register; without them nothing is deleted and the failure goes
// to the handler.
void DeleteRegisterEntry(const char* operation, Here here) {
  if (!platform::DbRequireAlias("ptu", operation, here) || !platform::DbRequireAlias("dok", operation, here)) return;
  platform::DbDelete(here);
}
}  // namespace

void USUN_VP(Here here) {
  platform::AtLine(here);
  DeleteRegisterEntry("USUN_VP", here);
}

void USUN_VZ(Here here) {
  platform::AtLine(here);
  DeleteRegisterEntry("USUN_VZ", here);
}

void INDEXON(std::string_view tableWithoutExt,
             const std::vector<std::pair<std::string, std::string>>& orders, Here here) {
  platform::AtLine(here);
  platform::RebuildStructuralIndex(tableWithoutExt, orders, here);
}

}  // namespace orvel
