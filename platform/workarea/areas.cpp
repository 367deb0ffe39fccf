// The list of open work areas, the current one, opening and closing.
#include <algorithm>
#include <map>
#include <optional>

#include "platform/bytes/same_bytes.h"
#include "platform/error/error.h"
#include "platform/error/messages.h"
#include "platform/fs/system_path.h"
#include "platform/settings/settings.h"
#include "platform/stats/op_stats.h"
#include "platform/text/cp852.h"
#include "platform/workarea/area.h"
#include "platform/workarea/workarea.h"

namespace platform::workarea {

using namespace platform::literals;

namespace {

// An open that failed and was answered by the handler: what the alias would
// have named, so that the next operation on it can say why it is missing.
struct Refusal {
  std::string alias;  // upper case
  std::string table;  // the table's name in the system's form
  std::string file;   // the file that could not be opened (the table or one of its indexes)
  int osCode = 0;
};

struct Areas {
  std::vector<std::unique_ptr<WorkArea>> open;
  WorkArea* current = nullptr;
  std::map<std::string, Refusal> refused;  // by alias (upper case)
  // The refused open that would have made its area the current one, while
  // no other area has become current since.
  std::optional<Refusal> refusedCurrent;
  // The alias text last found, as the caller gave it, and its area: a call
  // site that names the same alias record after record finds it once. Only
  // an open area is kept here; closing it forgets it.
  std::string lastAlias;
  WorkArea* lastFound = nullptr;
};

// Every work-area call asks for the list: after the first, through a plain
// pointer, without the guard of a function's static.
Areas* areasMade = nullptr;
Areas& MakeState() {
  static Areas areas;
  areasMade = &areas;
  return areas;
}
inline Areas& State() { return areasMade ? *areasMade : MakeState(); }

// The alias a table gets when none is given: its file name without folder and
// extension, cut at the last dot as every other name of a file is.
std::string DefaultAlias(std::string_view path) { return Upper(path::Stem(path)); }

// A name that ends in a dot has no extension to open the table by.
bool HasExtension(std::string_view path) { return path::Extension(path).size() > 1; }

// The blank record: blanks, and zeros where a field is kept in binary form.
std::vector<char> BlankRecord(const dbf::Table& t) {
  std::vector<char> rec(static_cast<std::size_t>(t.RecordLength()), ' ');
  for (const auto& f : t.Fields()) {
    bool binary = f.type == 'I' || f.type == 'B' || f.type == 'Y' || f.type == 'T' ||
                  (dbf::IsMemoType(t.Version(), f.type) && f.len == 4);
    if (binary) std::fill_n(rec.begin() + f.offset, f.len, '\0');
  }
  return rec;
}

// The failure of an operation that needs an area that a refused open did not
// give: it names the table and what kept it from opening.
void FailRefused(const std::string& alias, const Refusal& r, const char* operation) {
  std::string description;
  if (r.osCode == kOsSharingViolation)
    description = Describe(Msg::AreaTableInUse, {r.table, alias});
  else
    description = Describe(Msg::AreaTableNotOpened, {r.table, alias});
  if (r.file != r.table) description = Describe(Msg::AreaRefusedFile, {description, r.file});
  auto error = MakeTableError(kErrNoAlias, description, operation, r.file, r.osCode);
  error->Args = List{Value(alias)};
  RaiseError(error);
}

void CloseArea(WorkArea* a) {
  if (!a) return;
  auto& s = State();
  SyncIndexes(*a);
  CloseIndexes(*a);
  // A packed table stays held until its indexes are rebuilt (or it is opened
  // again): its index files may not agree with it. So does one the caller
  // asked to keep held.
  if (a->table->RecordsRemoved() || a->keepHeld)
    a->table->CloseKeepingHold();
  else
    a->table->Close();
  if (s.current == a) s.current = nullptr;
  if (s.lastFound == a) s.lastFound = nullptr;
  s.open.erase(std::remove_if(s.open.begin(), s.open.end(), [a](const auto& p) { return p.get() == a; }),
               s.open.end());
}

}  // namespace

WorkArea* Current() { return State().current; }

WorkArea* Find(std::string_view alias) {
  auto& s = State();
  if (s.lastFound && bytes::SameBytes(s.lastAlias, alias)) return s.lastFound;
  const std::string_view given = alias;
  // Upper(AllTrim(alias)) against each area's alias, without making it.
  while (!alias.empty() && alias.front() == ' ') alias.remove_prefix(1);
  while (!alias.empty() && alias.back() == ' ') alias.remove_suffix(1);
  for (auto& a : s.open) {
    const std::string& name = a->alias;
    if (name.size() != alias.size()) continue;
    std::size_t i = 0;
    while (i < alias.size() && UpperChar(alias[i]) == name[i]) ++i;
    if (i == alias.size()) {
      s.lastAlias.assign(given);
      s.lastFound = a.get();
      return a.get();
    }
  }
  return nullptr;
}

bool IsOpen(const WorkArea* a) {
  for (auto& p : State().open)
    if (p.get() == a) return true;
  return false;
}

Value Fail(int genCode, std::string description, const char* operation, std::string fileName,
           int osCode) {
  auto error = MakeTableError(genCode, std::move(description), operation, std::move(fileName), osCode);
  return RaiseError(error);
}

WorkArea* CurrentOrRaise(const char* operation) {
  if (WorkArea* a = Current()) return a;
  const auto& refused = State().refusedCurrent;
  if (refused) {
    FailRefused(refused->alias, *refused, operation);
    return nullptr;
  }
  Fail(kErrNoAlias, Describe(Msg::AreaNotInUse), operation);
  return nullptr;
}

WorkArea* FindOrRaise(std::string_view alias, const char* operation) {
  if (WorkArea* a = Find(alias)) return a;
  const std::string name = Upper(AllTrim(alias));
  auto refused = State().refused.find(name);
  if (refused != State().refused.end()) {
    FailRefused(name, refused->second, operation);
    return nullptr;
  }
  Fail(kErrNoAlias, Describe(Msg::NoAlias, {alias}), operation);
  return nullptr;
}

const char* RecordBytes(WorkArea& a) {
  if (a.eof || a.recno == 0 || a.recno > a.LastRec()) return a.blank.data();
  if (a.table->BufferRecNo() != a.recno) a.table->Read(a.recno);
  return a.table->Buffer();
}

void MoveTo(WorkArea& a, std::uint32_t recno) {
  a.orderPosKnown = false;
  a.found = false;
  if (recno == 0 || recno > a.LastRec()) {
    a.recno = a.LastRec() + 1;
    a.eof = true;
    // The buffer's changes go to the file before the position leaves the
    // record. Under exclusive use nobody else reads the file: they stay in the
    // table's buffers until a commit, the close or a pack, which then takes
    // them straight into the packed file.
    if (!a.table->Exclusive()) a.table->Flush();
    return;
  }
  a.recno = recno;
  a.eof = false;
  if (a.table->BufferRecNo() != recno) a.table->Read(recno);
}

bool Hidden(WorkArea& a, std::uint32_t recno) {
  if (!SetIsOn(kSetDeleted)) return false;
  if (a.table->BufferRecNo() != recno && !a.table->Read(recno)) return false;
  return a.table->IsDeleted();
}

void ResetForTests() {
  auto& s = State();
  while (!s.open.empty()) CloseArea(s.open.back().get());
  s.current = nullptr;
  s.refused.clear();
  s.refusedCurrent.reset();
  dbf::Table::ReleaseKeptHolds();
  dbe::ResetForTests();
}

}  // namespace platform::workarea

namespace platform {

using namespace workarea;

namespace {

// Opens the table in a new area: as setting 8 says, or (look) read-only
// without any lock.
bool UseArea(std::string_view path, std::string_view alias, std::string_view engine, bool look, Here here) {
  auto found = dbe::Find(engine);
  if (!found) {
    Fail(kErrEngine, Describe(Msg::NoEngine, {engine.empty() ? Describe(Msg::DefaultEngine) : std::string(engine)}),
         "DbUseArea", std::string(path));
    return false;
  }
  std::string systemPath(path);
  if (!HasExtension(systemPath)) systemPath += ".dbf";
  std::string name = alias.empty() ? DefaultAlias(systemPath) : Upper(AllTrim(alias));
  if (Find(name)) {
    Fail(kErrArgument, Describe(Msg::AliasInUse, {name}), "DbUseArea", systemPath);
    return false;
  }
  auto& s = State();
  // A refused open is remembered under the alias until it opens.
  auto refuse = [&](const std::string& file, int osCode) {
    Refusal r{name, systemPath, file, osCode};
    s.refused[name] = r;
    s.refusedCurrent = r;
    return false;
  };
  int osCode = 0;
  dbf::Table::OpenOptions options;
  options.exclusive = !look && SetIsOn(kSetExclusive);
  options.readOnly = look;
  options.holdNothing = look;
  options.osCode = &osCode;
  options.readThreads = OrderBuildThreads();
  auto table = dbf::Table::Open(systemPath, options, here);
  if (!table) return refuse(systemPath, osCode);

  auto area = std::make_unique<WorkArea>();
  area->alias = name;
  area->engine = *found;
  area->table = std::move(table);
  area->blank = BlankRecord(*area->table);
  WorkArea* a = area.get();
  s.open.push_back(std::move(area));
  s.current = a;
  std::string indexFile;
  if (!OpenStructuralIndex(*a, systemPath, &indexFile, &osCode)) {
    CloseArea(a);
    return refuse(indexFile, osCode);
  }
  s.refused.erase(name);
  s.refusedCurrent.reset();
  GoTop(*a);
  return true;
}

}  // namespace

bool DbUseArea(std::string_view path, std::string_view alias, std::string_view engine, Here here) {
  AtLine(here);
  OpTimer timer("DbUseArea");
  return UseArea(path, alias, engine, false, here);
}

bool DbUseAreaReadOnly(std::string_view path, std::string_view alias, std::string_view engine, Here here) {
  AtLine(here);
  return UseArea(path, alias, engine, true, here);
}

void DbCloseArea(Here here) {
  AtLine(here);
  CloseArea(Current());
}

void DbCloseArea(std::string_view alias, Here here) {
  AtLine(here);
  CloseArea(Find(alias));
}

void DbCloseAll(Here here) {
  AtLine(here);
  auto& s = State();
  while (!s.open.empty()) CloseArea(s.open.back().get());
}

bool DbSelectArea(std::string_view alias, Here here) {
  AtLine(here);
  WorkArea* a = FindOrRaise(alias, "DbSelectArea");
  if (!a) return false;
  State().current = a;
  State().refusedCurrent.reset();
  return true;
}

bool DbRequireAlias(std::string_view alias, const char* operation, Here here) {
  AtLine(here);
  return FindOrRaise(alias, operation) != nullptr;
}

void DbKeepHeldAfterClose(std::string_view alias, Here here) {
  AtLine(here);
  if (WorkArea* a = FindOrRaise(alias, "DbKeepHeldAfterClose")) a->keepHeld = true;
}

bool Used(Here here) {
  AtLine(here);
  return Current() != nullptr;
}

std::string Alias(Here here) {
  AtLine(here);
  WorkArea* a = Current();
  return a ? a->alias : std::string();
}

void ResetWorkAreasForTests() { workarea::ResetForTests(); }

}  // namespace platform
