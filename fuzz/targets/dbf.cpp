// A table file as the package wrote it: header, field list and records of any
// of the header forms. What the engine accepts it must read whole, each value
// as its field's type (odd bytes included: only "*" is deleted, a date is the
// day its bytes hold or the empty date), and a pack must keep exactly the
// records not flagged for deletion, byte for byte.
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "platform/dbf/table.h"

namespace fuzz {

int Dbf(const std::uint8_t* data, std::size_t size) {
  Setup();
  WriteFile("t.dbf", std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> kept;
  {
    auto t = platform::dbf::Table::Open("t.dbf", true, false, {});
    if (!t) return 0;
    const auto& fields = t->Fields();
    const std::size_t len = static_cast<std::size_t>(t->RecordLength());
    for (const auto& f : fields)
      if (f.offset < 1 || f.len < 1 || static_cast<std::size_t>(f.offset + f.len) > len)
        Violation("field " + f.name + " lies outside the record");
    for (std::uint32_t r = 1; r <= t->RecCount(); ++r) {
      if (!t->Read(r)) continue;
      const char* rec = t->Buffer();
      if (t->IsDeleted() != (rec[0] == '*')) Violation("a flag other than * reads as deleted, or * as present");
      for (std::size_t f = 0; f < fields.size(); ++f) {
        const auto& def = fields[f];
        const platform::Value v = t->Get(static_cast<int>(f));
        const char want = def.type == 'N' || def.type == 'F' ? 'N' : def.type == 'D' ? 'D' : def.type == 'L' ? 'L' : 0;
        if (want != 0 && v.ValType() != want) Violation("field " + def.name + " reads as another type");
        // A date reads as the day its bytes hold, or as the empty date when
        // they hold none.
        if (def.type == 'D' && def.len == 8) {
          const std::string stored(rec + def.offset, 8);
          const bool day = platform::dbf::HoldsExactValue(def, rec) && stored != "00000000" && stored != "        ";
          if (day ? v.date().Dtos() != stored : !v.date().Empty())
            Violation("field " + def.name + " reads as a day its bytes do not hold");
        }
      }
    }
    std::uint32_t seen = 0;
    t->Scan([&](std::uint32_t recno, const char* rec) {
      if (recno != ++seen) Violation("scan skipped a record");
      for (const auto& f : fields) (void)platform::dbf::DecodeField(f, rec);
      if (rec[0] != '*') kept.emplace_back(rec, len);
    });
    if (seen != t->RecCount()) Violation("scan did not visit every record");
    if (!t->Pack()) return 0;
    if (t->RecCount() != kept.size()) Violation("pack kept a wrong number of records");
    t->Close();
  }
  auto t = platform::dbf::Table::Open("t.dbf", true, false, {});
  if (!t) Violation("a packed table does not open again");
  if (t->RecCount() != kept.size()) Violation("the packed table holds a wrong number of records");
  std::size_t i = 0;
  t->Scan([&](std::uint32_t, const char* rec) {
    if (kept[i].compare(0, kept[i].size(), rec, kept[i].size()) != 0)
      Violation("pack changed record " + std::to_string(i + 1));
    ++i;
  });
  return 0;
}

}  // namespace fuzz
