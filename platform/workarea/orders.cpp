// The orders of the work areas: creating and opening them, the controlling
// order, seeking, and keeping every open order and index file consistent with
// the table.
//
// An order whose key or FOR condition reads a field that was written (or the
// deleted flag, for DELETED()) becomes stale; after an append every order is.
// A stale order is rebuilt before it is next used for navigation, and every
// stale order is rebuilt and its file written when the area's indexes are
// synchronised (commit, close, pack). A file none of whose orders changed is
// never rewritten.
//
// An index file must belong to the table: a file with an order whose
// expressions name a field the table lacks is refused when it is opened (the
// table with it, for a structural index), and an order whose
// keys, once read, are not one a record (fewer for a unique order or one with
// a FOR condition) or name a record the table lacks is reported. Both
// failures name the index file and the table.
#include <algorithm>
#include <cstring>

#include "platform/error/error.h"
#include "platform/error/messages.h"
#include "platform/expr/evaluator.h"
#include "platform/fs/fs.h"
#include "platform/fs/system_path.h"
#include "platform/settings/settings.h"
#include "platform/stats/op_stats.h"
#include "platform/text/cp852.h"
#include "platform/window/close_request.h"
#include "platform/workarea/area.h"
#include "platform/workarea/workarea.h"

namespace platform::workarea {

using namespace platform::literals;

namespace {

bool Reads(const expr::Expression* e, const std::string& field) {
  if (!e) return false;
  const auto& names = e->FieldsRead();
  return std::find(names.begin(), names.end(), field) != names.end();
}

bool ReadsDeletedFlag(const expr::Expression* e) { return e && e->ReadsDeletedFlag(); }

}  // namespace

index::TagInfo Describe(std::string name, const expr::Expression& key, const expr::Expression* condition,
                        bool unique, bool descending) {
  index::TagInfo info;
  info.name = Upper(name);
  info.keyExpr = key.Text();
  info.forExpr = condition ? condition->Text() : std::string();
  info.keyType = key.KeyType();
  info.keyLen = key.KeyLen();
  info.textLen = key.KeyType() == 'N' ? key.NumWidth() : key.KeyType() == 'D' ? 8 : key.KeyLen();
  info.textDec = key.KeyType() == 'N' ? key.NumDec() : 0;
  info.unique = unique;
  info.descending = descending;
  return info;
}

namespace {

// The index file an order lives in, for failure texts.
const std::string& FileOf(const WorkArea& a, const AreaOrder& o) {
  return a.files[static_cast<std::size_t>(o.file)].hostPath;
}

// Raises the failure of a change that an order which cannot be evaluated
// would have to follow: the file, the tag and its expression named.
void RefuseUnevaluable(const WorkArea& a, const AreaOrder& o, const char* operation) {
  const index::TagInfo& info = o.order.Info();
  std::string expression = info.keyExpr;
  if (!info.forExpr.empty()) expression += " FOR " + info.forExpr;
  Fail(kErrExpression,
       Describe(Msg::IndexExpressionUnevaluable, {SystemName(FileOf(a, o)), info.name, expression, o.unevaluable}),
       operation, SystemName(FileOf(a, o)));
}

std::string TableName(const WorkArea& a) { return a.table->SystemPath(); }

// Compiles an expression over the area's table; a failure goes to the handler
// naming the table's file.
std::unique_ptr<expr::Expression> CompileForTable(const WorkArea& a, std::string_view text) {
  expr::CompileFailure failure;
  auto e = expr::Expression::TryCompile(text, a.table->Fields(), a.alias, failure);
  if (!e) RaiseError(MakeError(failure.genCode, "BASE", failure.subCode, failure.description, std::string(text),
                               TableName(a)));
  return e;
}

// An order read from a file holds keys of this table's records: one a record
// (fewer for a unique order or one with a FOR condition), none past the last
// record. Otherwise the file was made for another table, or for this one
// before records were added or removed by something that did not keep its
// index; the failure goes to the handler and the answer is false.
bool KeysFitTable(const WorkArea& a, const index::TagData& tag, const std::string& indexPath) {
  const std::uint32_t records = a.table->RecCount();
  const std::size_t keys = tag.keys.size();
  const bool everyRecord = tag.info.forExpr.empty() && !tag.info.unique;
  std::string problem;
  if (everyRecord ? keys != records : keys > records) {
    problem = Describe(Msg::IndexKeyCount, {tag.info.name, std::to_string(keys), std::to_string(records)});
  } else {
    for (std::uint32_t r : tag.keys.recnos)
      if (r > records) {
        problem = Describe(Msg::IndexPointsPastEnd, {tag.info.name, std::to_string(r), std::to_string(records)});
        break;
      }
  }
  if (problem.empty()) return true;
  Fail(kErrCorrupt, Describe(Msg::IndexOfOtherTable, {TableName(a), problem}), "OrdListAdd",
       SystemName(indexPath));
  return false;
}

// Rebuilds a stale order from the table; an order that cannot be evaluated
// stays as it is (and stale).
void Rebuild(WorkArea& a, AreaOrder& o) {
  if (!o.Evaluable() || !o.key) return;
  a.table->Flush();
  index::TagInfo info = o.order.Info();
  // The key's own form, in case the file was made with another one.
  index::TagInfo fresh = Describe(info.name, *o.key, o.condition.get(), info.unique, info.descending);
  info.keyType = fresh.keyType;
  info.keyLen = fresh.keyLen;
  if (info.keyType != 'C' || info.textLen <= 0) {
    info.textLen = fresh.textLen;
    info.textDec = fresh.textDec;
  }
  index::TagData data;
  data.keys = BuildKeys(*a.table, info, *o.key, o.condition.get());
  data.info = std::move(info);
  o.order = index::Order(std::move(data));
  o.keysBuilt = true;
  o.stale = false;
  o.keysLoaded = true;
  a.files[static_cast<std::size_t>(o.file)].dirty = true;
  if (&o == a.Focus()) a.orderPosKnown = false;
}

// Reads the keys of an order whose keys are still in its file. An order that
// cannot be read (the failure went to the handler) is rebuilt from the table
// when it is next needed.
void LoadKeys(WorkArea& a, AreaOrder& o) {
  if (o.keysLoaded || o.stale) return;
  const char keyType = o.key ? o.key->KeyType() : o.order.Info().keyType;
  index::TagData data;
  const IndexFile& f = a.files[static_cast<std::size_t>(o.file)];
  if (!ReadIndexKeys(f.hostPath, *f.driver, o.order.Info().name, [keyType](const index::TagInfo&) { return keyType; },
                     a.table->RecCount(), data, &f.held) ||
      !KeysFitTable(a, data, f.hostPath)) {
    o.stale = true;
    return;
  }
  if (o.Evaluable()) o.stale = data.info.keyType != o.key->KeyType() || data.info.keyLen != o.key->KeyLen();
  o.order = index::Order(std::move(data));
  o.keysLoaded = true;
  if (&o == a.Focus()) a.orderPosKnown = false;
}

bool WriteFileOf(WorkArea& a, int file) {
  IndexFile& f = a.files[static_cast<std::size_t>(file)];
  std::vector<AreaOrder*> members;
  for (auto& o : a.orders)
    if (o.file == file) members.push_back(&o);
  // Orders nobody used are written with the keys they have in the old file.
  for (auto* o : members) {
    LoadKeys(a, *o);
    if (o->stale) Rebuild(a, *o);
  }
  // An order that cannot be evaluated goes back with the keys it has, or the
  // file is not written at all.
  for (auto* o : members) {
    if (!o->Evaluable() && (o->stale || !o->keyTypeKnown)) {
      RefuseUnevaluable(a, *o, "OrdCreate");
      return false;
    }
  }
  // The keys are lent to the writer and taken back, not copied; also when a
  // failed write's handler breaks out through here, so that the orders still
  // hold their keys when the table is closed later.
  struct Lent {
    std::vector<AreaOrder*>& members;
    std::vector<index::TagData> tags;
    ~Lent() {
      for (std::size_t i = 0; i < tags.size(); ++i) members[i]->order = index::Order(std::move(tags[i]));
    }
  } lent{members, {}};
  lent.tags.reserve(members.size());
  for (auto* o : members) lent.tags.push_back(std::move(o->order.MutableData()));
  bool ok = WriteIndexFile(f.hostPath, *f.driver, lent.tags, a.table->Exclusive() ? &f.held : nullptr);
  if (ok) f.dirty = false;
  return ok;
}

// Adds the orders of an index file to the area; answers the file's index, -1
// after a failure.
// The orders are read from `source` when it is given (an old index set aside,
// whose orders go to hostPath when next written), else from hostPath.
int AddIndexFile(WorkArea& a, const std::string& hostPath, const index::OrderDriver& driver, bool structural,
                 const char* operation, int* osCode = nullptr, const std::string* source = nullptr) {
  const std::string& readFrom = source ? *source : hostPath;
  // Held with a table open for exclusive use; one held by another process
  // keeps the table from opening, as the table itself would.
  fs::OsFile held;
  if (a.table->Exclusive() && !HoldIndexFile(readFrom, held, operation, true, osCode)) return -1;
  const auto& fields = a.table->Fields();
  std::vector<index::TagData> tags;
  // A key that cannot be compiled leaves the type to the reader's guess.
  auto keyTypeOf = [&](const index::TagInfo& info) -> char {
    expr::CompileFailure failure;
    auto e = expr::Expression::TryCompile(info.keyExpr, fields, a.alias, failure);
    return e ? e->KeyType() : 0;
  };
  // The orders of a file of many come without their keys, read when first needed.
  // So are those of an old file set aside: its keys may not fit the table.
  const bool lazy = driver.ManyOrdersPerFile() || source;
  if (lazy) {
    std::vector<index::TagInfo> infos;
    if (!ReadIndexTags(readFrom, driver, keyTypeOf, infos, &held)) return -1;
    for (auto& info : infos) tags.push_back(index::TagData{std::move(info), {}});
  } else if (!ReadIndexFile(readFrom, driver, keyTypeOf, a.table->RecCount(), tags, &held)) {
    return -1;
  }
  // Every order must be one of this table's: its expressions read fields the
  // table has, and keys read with the file fit its records.
  std::vector<AreaOrder> orders;
  for (auto& tag : tags) {
    AreaOrder o;
    // An expression that cannot be compiled does not stop the table from
    // opening: the order is kept as the file holds it. One that names a field
    // the table lacks is not an order of this table: the file is refused.
    expr::CompileFailure failure;
    o.key = expr::Expression::TryCompile(tag.info.keyExpr, fields, a.alias, failure);
    if (!o.key) o.unevaluable = failure.description;
    if (o.key && !tag.info.forExpr.empty()) {
      o.condition = expr::Expression::TryCompile(tag.info.forExpr, fields, a.alias, failure);
      if (!o.condition) o.unevaluable = "FOR: " + failure.description;
    }
    if (!o.Evaluable() && failure.subCode == expr::kSubUnknownField) {
      const std::string& text = o.key ? tag.info.forExpr : tag.info.keyExpr;
      Fail(kErrCorrupt,
           Describe(Msg::IndexTagOfOtherTable, {TableName(a), tag.info.name, text, failure.description}),
           "OrdListAdd", SystemName(hostPath));
      return -1;
    }
    if (!lazy && !KeysFitTable(a, tag, hostPath)) return -1;
    orders.push_back(std::move(o));
  }
  int file = static_cast<int>(a.files.size());
  a.files.push_back(IndexFile{hostPath, &driver, structural, false, std::move(held)});
  for (std::size_t i = 0; i < tags.size(); ++i) {
    auto& tag = tags[i];
    AreaOrder& o = orders[i];
    o.file = file;
    if (o.Evaluable()) {
      o.readsDeleted = ReadsDeletedFlag(o.key.get()) || ReadsDeletedFlag(o.condition.get());
      // Keys of another form than the expression gives are rebuilt before use.
      o.stale = tag.info.keyType != o.key->KeyType() || tag.info.keyLen != o.key->KeyLen();
    } else {
      o.condition.reset();
      for (const std::string* text : {&tag.info.keyExpr, &tag.info.forExpr}) {
        expr::Footprint f = expr::FootprintOf(*text, fields);
        for (auto& name : f.fields)
          if (std::find(o.footprint.fields.begin(), o.footprint.fields.end(), name) == o.footprint.fields.end())
            o.footprint.fields.push_back(std::move(name));
        o.footprint.anyField = o.footprint.anyField || f.anyField;
        o.footprint.deletedFlag = o.footprint.deletedFlag || f.deletedFlag;
      }
      o.readsDeleted = o.footprint.deletedFlag;
      o.keyTypeKnown = o.key != nullptr || tag.info.keyLen != 8;
    }
    o.keysLoaded = !lazy;
    o.order = index::Order(std::move(tag));
    a.orders.push_back(std::move(o));
  }
  return file;
}

int FindFile(const WorkArea& a, const std::string& hostPath) {
  for (std::size_t i = 0; i < a.files.size(); ++i)
    if (a.files[i].hostPath == hostPath) return static_cast<int>(i);
  return -1;
}

int FindOrder(const WorkArea& a, std::string_view name) {
  std::string upper = Upper(AllTrim(name));
  for (std::size_t i = 0; i < a.orders.size(); ++i)
    if (a.orders[i].order.Info().name == upper) return static_cast<int>(i);
  return -1;
}

std::string WithExtension(std::string_view path, const std::string& ext) {
  return path::Extension(path).empty() ? std::string(path) + ext : std::string(path);
}

// The sought key in the order's in-memory form; false when the value is of
// another kind than the order's keys.
bool SeekKey(const Value& v, const index::TagInfo& info, std::vector<std::uint8_t>& out) {
  switch (info.keyType) {
    case 'C': {
      if (!v.IsText()) return false;
      const std::string& t = v.text();
      out.assign(t.begin(), t.begin() + static_cast<long>(std::min<std::size_t>(t.size(), info.keyLen)));
      return true;
    }
    case 'N':
      if (!v.IsNumber()) return false;
      out.resize(8);
      index::EncodeNumberKey(v.number(), out.data());
      return true;
    case 'D':
      if (!v.IsDate()) return false;
      out.resize(8);
      index::EncodeNumberKey(v.date().julian, out.data());
      return true;
    case 'L':
      if (!v.IsLogical()) return false;
      out.assign(1, v.logical() ? 'T' : 'F');
      return true;
  }
  return false;
}

}  // namespace

void RefreshFocus(WorkArea& a) {
  AreaOrder* o = a.Focus();
  if (!o) return;
  LoadKeys(a, *o);
  if (o->stale) Rebuild(a, *o);
}

bool OrdersAllow(WorkArea& a, TableChange change, int field, const char* operation) {
  if (std::all_of(a.orders.begin(), a.orders.end(), [](const AreaOrder& o) { return o.Evaluable(); })) return true;
  const std::string name =
      change == TableChange::Field ? Upper(a.table->Fields()[static_cast<std::size_t>(field)].name) : std::string();
  auto affected = [&](const AreaOrder& o) {
    switch (change) {
      case TableChange::Field:
        if (!o.Evaluable())
          return o.footprint.anyField ||
                 std::find(o.footprint.fields.begin(), o.footprint.fields.end(), name) != o.footprint.fields.end();
        return Reads(o.key.get(), name) || Reads(o.condition.get(), name);
      case TableChange::DeletedFlag:
        return o.readsDeleted;
      case TableChange::Append:
      case TableChange::Pack:
        return true;
    }
    return true;
  };
  for (const auto& o : a.orders) {
    if (!affected(o)) continue;
    if (!o.Evaluable()) {
      RefuseUnevaluable(a, o, operation);
      return false;
    }
    // Its file is written again: every order in it must go back as it is.
    for (const auto& other : a.orders) {
      if (other.file == o.file && !other.Evaluable() && !other.keyTypeKnown) {
        RefuseUnevaluable(a, other, operation);
        return false;
      }
    }
  }
  return true;
}

namespace {
// The table's own writes may reach the disk at any moment after they are
// made, so the note that the structural index must be rebuilt goes on disk
// before the first change that one of its orders reads.
void NoteBeforeChange(WorkArea& a);
}  // namespace

void FieldWritten(WorkArea& a, int field) {
  const std::string& name = a.table->Fields()[static_cast<std::size_t>(field)].name;
  for (auto& o : a.orders)
    if (Reads(o.key.get(), name) || Reads(o.condition.get(), name)) o.stale = true;
  NoteBeforeChange(a);
}

void DeletedChanged(WorkArea& a) {
  for (auto& o : a.orders)
    if (o.readsDeleted) o.stale = true;
  NoteBeforeChange(a);
}

void RecordAppended(WorkArea& a) {
  for (auto& o : a.orders) o.stale = true;
  NoteBeforeChange(a);
}

void SyncIndexes(WorkArea& a) {
  // A read-only area's orders live in memory only.
  if (a.table->ReadOnly()) return;
  for (auto& o : a.orders)
    if (o.stale) Rebuild(a, o);
  bool anyDirty = false;
  for (const auto& f : a.files) anyDirty = anyDirty || f.dirty;
  if (!anyDirty) return;
  // The table's changes reach the disk before the indexes made from them, so
  // that no crash leaves an index that is ahead of its table; the note beside
  // the structural index covers the time between the two (a crash, a failed
  // replacement of the index), so that the next open rebuilds it.
  std::string structural;
  for (const auto& f : a.files)
    if (f.dirty && f.structural) structural = StructuralIndexOf(a.table->SystemPath(), a.engine);
  if (!structural.empty() && !a.rebuildNoted) {
    if (!WriteRebuildNote(structural, a.table->SystemPath())) return;
    a.rebuildNoted = true;
  }
  if (!a.table->Sync()) return;
  bool structuralWritten = true;
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    if (!a.files[i].dirty) continue;
    if (WriteFileOf(a, static_cast<int>(i))) SettleIndexFile(a.files[i]);
    else if (a.files[i].structural) structuralWritten = false;
  }
  if (!structural.empty() && structuralWritten) {
    RemoveRebuildNote(structural);
    a.rebuildNoted = false;
  }
}

void CloseIndexes(WorkArea& a) {
  a.orders.clear();
  a.files.clear();
  a.focus = -1;
  a.orderPosKnown = false;
}

namespace {

void NoteBeforeChange(WorkArea& a) {
  NoteIndexFilesOfTheirOwn(a, false, "OrdCreate");
  if (a.rebuildNoted) return;
  for (const auto& o : a.orders) {
    if (!o.stale || !a.files[static_cast<std::size_t>(o.file)].structural) continue;
    const std::string structural = StructuralIndexOf(a.table->SystemPath(), a.engine);
    if (WriteRebuildNote(structural, a.table->SystemPath())) {
      a.rebuildNoted = true;
      SetIndexAside(a, structural, "OrdCreate");
    }
    return;
  }
}

}  // namespace

bool OpenStructuralIndex(WorkArea& a, std::string_view tableSystemPath, std::string* file, int* osCode) {
  if (!a.engine.StructuralIndex()) return true;
  std::string systemPath = StructuralIndexOf(tableSystemPath, a.engine);
  // Under exclusive use no writer of the index can be at work: what a
  // replacement cut short left beside it goes.
  if (a.table->Exclusive() && !a.table->ReadOnly()) {
    fs::RemoveLeftoverTemporaries(HostPath(systemPath));
    fs::RemoveLeftoverTemporaries(HostPath(RebuildNoteOf(systemPath)));
  }
  const bool noted = File(RebuildNoteOf(systemPath));
  // A crash after the index was set aside for a change of the table: the
  // orders come from the old file and are written anew under the index's name.
  std::string source;
  if (!File(systemPath)) {
    const std::string old = OldIndexOf(systemPath);
    if (!noted || !File(old)) {
      if (noted) RemoveRebuildNote(systemPath);
      return true;
    }
    // Only an open that may write the index takes the old file; any other
    // finds the table without its index, as another program does.
    if (!a.table->Exclusive() || a.table->ReadOnly()) return true;
    source = HostPath(old);
  }
  if (file) *file = source.empty() ? systemPath : OldIndexOf(systemPath);
  // Every change of the table ends in this file's replacement: one marked
  // read-only keeps the table from opening for changes, before any is made.
  int protectedCode = 0;
  if (source.empty() && a.table->Exclusive() && !a.table->ReadOnly() &&
      !fs::Replaceable(HostPath(systemPath), &protectedCode)) {
    if (osCode) *osCode = protectedCode;
    auto e = MakeTableError(kErrOpen, Describe(protectedCode == kOsAccessDenied ? Msg::IndexReadOnly : Msg::IndexUnseen),
                            "DbUseArea", systemPath, protectedCode);
    e->Args = List{Value(systemPath)};
    RaiseError(e);
    return false;
  }
  const int index = AddIndexFile(a, HostPath(systemPath), a.engine.Orders(), true, "DbUseArea", osCode,
                                 source.empty() ? nullptr : &source);
  if (index < 0) return false;
  if (noted) {
    // The index may not belong to the table: every order is built anew. A
    // file that cannot be written now (the failure went to the handler) keeps
    // its note for the next open.
    for (auto& o : a.orders)
      if (o.file == index) o.stale = true;
    if (a.table->Exclusive() && !a.table->ReadOnly() && WriteFileOf(a, index)) {
      RemoveRebuildNote(systemPath);
      RebuiltAtOpen().push_back(HostPath(systemPath));
    }
  }
  return true;
}


}  // namespace platform::workarea

namespace platform {

using namespace workarea;

void OrdCreate(std::string_view file, std::string_view order, std::string_view keyExpr,
               std::string_view forExpr, Here here) {
  OrdCreate(file, order, keyExpr, forExpr, OrderOptions{}, here);
}

void OrdCreate(std::string_view file, std::string_view order, std::string_view keyExpr,
               std::string_view forExpr, const OrderOptions& options, Here here) {
  AtLine(here);
  OpTimer timer("OrdCreate");
  WorkArea* a = CurrentOrRaise("OrdCreate");
  if (!a) return;
  AreaOrder o;
  o.key = CompileForTable(*a, keyExpr);
  if (!o.key) return;
  if (!AllTrim(forExpr).empty()) {
    o.condition = CompileForTable(*a, forExpr);
    if (!o.condition) return;
  }
  o.readsDeleted = ReadsDeletedFlag(o.key.get()) || ReadsDeletedFlag(o.condition.get());

  // The file: as named (the engine's extension added when it has none); without
  // a name, the one the engine's driver gives the order (the structural index,
  // or a file named after the order beside the table).
  const index::OrderDriver& driver = a->engine.Orders();
  const bool manyOrders = driver.ManyOrdersPerFile();
  std::string systemFile;
  if (!AllTrim(file).empty()) systemFile = WithExtension(AllTrim(file), a->engine.IndexExtension());
  else systemFile = driver.OrderFile(path::WithoutExtension(a->table->SystemPath()), AllTrim(order));
  std::string name = AllTrim(order).empty() ? Upper(path::Stem(systemFile))
                                            : Upper(AllTrim(order));
  std::string hostPath = HostPath(systemFile);
  // Under exclusive use no other writer of the table's indexes can be at work:
  // what a replacement of this file cut short left beside it goes.
  if (a->table->Exclusive() && !a->table->ReadOnly()) fs::RemoveLeftoverTemporaries(hostPath);

  // The keys first: a failure while they are built leaves the area as it was.
  a->table->Flush();
  index::TagInfo info = Describe(name, *o.key, o.condition.get(), options.unique, options.descending);
  index::TagData data;
  data.keys = BuildKeys(*a->table, info, *o.key, o.condition.get());
  data.info = std::move(info);
  o.order = index::Order(std::move(data));
  o.keysBuilt = true;

  // An index file this call adds to the area leaves it again when the new
  // order cannot be written (the handler answered, or broke out through
  // here): no order of it stays behind that a later close would write.
  const std::size_t filesBefore = a->files.size();
  struct Undo {
    WorkArea& a;
    std::size_t filesBefore;
    bool done = false;
    ~Undo() {
      if (done || a.files.size() <= filesBefore) return;
      const int first = static_cast<int>(filesBefore);
      a.orders.erase(std::remove_if(a.orders.begin(), a.orders.end(), [first](const AreaOrder& o) { return o.file >= first; }),
                     a.orders.end());
      a.files.resize(filesBefore);
      if (a.focus >= static_cast<int>(a.orders.size())) a.focus = -1;
      a.orderPosKnown = false;
    }
  } undo{*a, filesBefore};

  int fileIdx = FindFile(*a, hostPath);
  if (fileIdx < 0 && manyOrders && File(systemFile)) {
    bool structural =
        driver.HasStructuralIndex() && hostPath == HostPath(StructuralIndexOf(a->table->SystemPath(), a->engine));
    fileIdx = AddIndexFile(*a, hostPath, driver, structural, "OrdCreate");
    if (fileIdx < 0) return;
  }
  if (fileIdx < 0) {
    fileIdx = static_cast<int>(a->files.size());
    a->files.push_back(IndexFile{hostPath, &driver, false, true, {}});
  }
  // The file is written again with its other orders as they are.
  for (const auto& other : a->orders) {
    if (other.file == fileIdx && !other.Evaluable() && !other.keyTypeKnown &&
        (!manyOrders || other.order.Info().name != name)) {
      RefuseUnevaluable(*a, other, "OrdCreate");
      return;
    }
  }
  o.file = fileIdx;

  // An order of the same name in the file is replaced; a file of one order
  // holds only the new one.
  int slot = -1;
  for (std::size_t i = 0; i < a->orders.size(); ++i) {
    const auto& other = a->orders[i];
    if (other.file == fileIdx && (!manyOrders || other.order.Info().name == name)) slot = static_cast<int>(i);
  }
  if (slot >= 0) a->orders[static_cast<std::size_t>(slot)] = std::move(o);
  else {
    slot = static_cast<int>(a->orders.size());
    a->orders.push_back(std::move(o));
  }
  a->files[static_cast<std::size_t>(fileIdx)].dirty = true;
  if (!WriteFileOf(*a, fileIdx) && static_cast<std::size_t>(fileIdx) >= filesBefore) return;
  undo.done = true;
  a->focus = slot;
  GoTop(*a);
}

bool OrdListAdd(std::string_view file, Here here) {
  AtLine(here);
  WorkArea* a = CurrentOrRaise("OrdListAdd");
  if (!a) return false;
  std::string systemFile = WithExtension(AllTrim(file), a->engine.IndexExtension());
  // A note beside the file: a change of the table may have reached the disk
  // before the file was written anew. Under exclusive use its orders are built
  // anew from the table, from the old file when the file itself is not there.
  const bool mend = a->table->Exclusive() && !a->table->ReadOnly() && File(RebuildNoteOf(systemFile));
  const std::string old = HostPath(OldIndexOf(systemFile));
  const bool fromOld = mend && !File(systemFile) && HostFileExists(old);
  if (!File(systemFile) && !fromOld) {
    Fail(kErrOpen, Describe(Msg::IndexMissing), "OrdListAdd", systemFile, kOsFileNotFound);
    return false;
  }
  std::string hostPath = HostPath(systemFile);
  if (FindFile(*a, hostPath) >= 0) return true;
  std::size_t before = a->orders.size();
  const int added = AddIndexFile(*a, hostPath, a->engine.Orders(), false, "OrdListAdd", nullptr, fromOld ? &old : nullptr);
  if (added < 0) return false;
  if (mend) {
    IndexFile& f = a->files[static_cast<std::size_t>(added)];
    f.noted = true;
    for (auto& o : a->orders)
      if (o.file == added) o.stale = true;
    if (WriteFileOf(*a, added)) {
      SettleIndexFile(f);
      RebuiltAtOpen().push_back(hostPath);
    }
  }
  // With no order in control, the first order of the file takes control.
  if (a->focus < 0 && a->orders.size() > before) {
    a->focus = static_cast<int>(before);
    a->orderPosKnown = false;
  }
  return true;
}

bool OrdSetFocus(std::string_view order, Here here) {
  AtLine(here);
  WorkArea* a = CurrentOrRaise("OrdSetFocus");
  if (!a) return false;
  if (AllTrim(order).empty()) {
    a->focus = -1;
    return true;
  }
  int i = FindOrder(*a, order);
  if (i < 0) return false;
  a->focus = i;
  a->orderPosKnown = false;
  return true;
}

std::string OrdSetFocus(Here here) {
  AtLine(here);
  WorkArea* a = Current();
  if (!a || !a->Focus()) return {};
  return a->Focus()->order.Info().name;
}

bool DbSeek(const Value& key, Here here) { return DbSeek(key, SetIsOn(kSetSoftSeek), false, here); }

bool DbSeek(const Value& key, bool softSeek, bool last, Here here) {
  AtLine(here);
  DeliverCloseRequests();
  WorkArea* a = CurrentOrRaise("DbSeek");
  if (!a) return false;
  AreaOrder* o = a->Focus();
  if (!o) {
    Fail(kErrNoOrder, Describe(Msg::NoActiveOrder), "DbSeek", a->table->SystemPath());
    return false;
  }
  RefreshFocus(*a);
  const index::Order& order = o->order;
  std::vector<std::uint8_t> sought;
  if (!SeekKey(key, order.Info(), sought)) {
    Fail(kErrType, Describe(Msg::KeyOfOtherType), "DbSeek", a->table->SystemPath());
    return false;
  }
  const std::uint8_t* k = sought.data();
  const std::size_t len = sought.size();

  std::size_t pos;
  if (last) {
    std::size_t upper = order.UpperBound(k, len);
    pos = upper > 0 && order.Matches(upper - 1, k, len) ? upper - 1 : upper;
  } else {
    pos = order.LowerBound(k, len);
  }
  // A hidden record is passed over: towards the end, or towards the start
  // when the last match was sought.
  if (last && order.Matches(pos, k, len)) {
    while (pos != std::size_t(-1) && Hidden(*a, order.RecNoAt(pos))) --pos;
    if (pos == std::size_t(-1)) pos = order.size();
  } else {
    while (pos < order.size() && Hidden(*a, order.RecNoAt(pos))) ++pos;
  }
  bool found = order.Matches(pos, k, len);
  std::size_t target = found || softSeek ? pos : order.size();
  if (target >= order.size()) {
    MoveTo(*a, 0);
    a->orderPos = order.size();
  } else {
    MoveTo(*a, order.RecNoAt(target));
    a->orderPos = target;
  }
  a->orderPosKnown = true;
  a->bof = false;
  a->found = found;
  return found;
}

bool Found(Here here) {
  AtLine(here);
  WorkArea* a = Current();
  return a && a->found;
}

void DbClearIndex(Here here) {
  AtLine(here);
  WorkArea* a = CurrentOrRaise("DbClearIndex");
  if (!a) return;
  SyncIndexes(*a);
  CloseIndexes(*a);
}

}  // namespace platform
