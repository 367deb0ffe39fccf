// Field access through the current area or an alias, appending, and the
// deletion flag. Every change is reported to the area's orders, so that they
// follow the data.
#include "platform/bytes/same_bytes.h"
#include "platform/error/error.h"
#include "platform/error/messages.h"
#include "platform/stats/op_stats.h"
#include "platform/text/cp852.h"
#include "platform/workarea/area.h"
#include "platform/workarea/eval_in_area.h"
#include "platform/workarea/workarea.h"

namespace platform {

using namespace workarea;
using namespace platform::literals;

namespace {

// Turns a field name into its index, or raises kErrNoField and answers -1, which callers must test
// before using it. Only names that resolved are remembered, so an unknown name goes to the handler
// each time it is used.
int FieldOrRaise(WorkArea& a, std::string_view field, const char* operation) {
  // The text is compared byte for byte as the caller gave it, so "name" and " NAME" take two slots
  // although both lead to the same field.
  for (const auto& named : a.namedFields)
    if (named.index >= 0 && bytes::SameBytes(named.name, field)) return named.index;
  std::string_view name = field;
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  int i = a.table->FieldIndex(name);  // trailing blanks are its business
  if (i < 0)
    Fail(kErrNoField, Describe(Msg::NoField, {Upper(field)}), operation,
         a.table->SystemPath());
  else {
    WorkArea::NamedField& slot = a.namedFields[a.nextNamedField];
    // The slots are filled in a ring: after slot 7, (7 + 1) % 8 gives 0, and the ninth distinct
    // spelling replaces the oldest.
    a.nextNamedField = (a.nextNamedField + 1) % WorkArea::kNamedFields;
    slot.name.assign(field);
    slot.index = i;
  }
  return i;
}

// A null area means the lookup has already raised its failure, so this answers an empty Value
// without raising again.
Value GetIn(WorkArea* a, std::string_view field) {
  if (!a) return {};
  int i = FieldOrRaise(*a, field, "FieldGet");
  if (i < 0) return {};
  // At the end the table's buffer may still hold a real record, so the value is decoded from the
  // blank one instead.
  if (a->eof) return dbf::DecodeField(a->table->Fields()[static_cast<std::size_t>(i)], a->blank.data());
  // Called for its effect: Get reads the table's buffer, which another read, such as the one in
  // Hidden, may have left on a different record.
  RecordBytes(*a);
  return a->table->Get(i);
}

// The phantom record at the end takes no values.
void PutIn(WorkArea* a, std::string_view field, const Value& value) {
  if (!a) return;
  int i = FieldOrRaise(*a, field, "FieldPut");
  // The name is resolved before the end is tested, so an unknown field is raised even where
  // nothing would be written.
  if (i < 0 || a->eof) return;
  RecordBytes(*a);
  // Asked before Put, so that a refusal leaves the record untouched.
  if (!OrdersAllow(*a, TableChange::Field, i, "FieldPut")) return;
  // A value the field already holds changes neither the record nor its orders.
  bool changed = false;
  if (a->table->Put(i, value, &changed) && changed) FieldWritten(*a, i);
}

}  // namespace

Value FieldGet(std::string_view field, Here here) {
  AtLine(here);
  return GetIn(CurrentOrRaise("FieldGet"), field);
}

void FieldPut(std::string_view field, const Value& value, Here here) {
  AtLine(here);
  PutIn(CurrentOrRaise("FieldPut"), field, value);
}

Value FieldGet(std::string_view alias, std::string_view field, Here here) {
  AtLine(here);
  return GetIn(FindOrRaise(alias, "FieldGet"), field);
}

void FieldPut(std::string_view alias, std::string_view field, const Value& value, Here here) {
  AtLine(here);
  PutIn(FindOrRaise(alias, "FieldPut"), field, value);
}

void DbAppend(Here here) {
  AtLine(here);
  WorkArea* a = CurrentOrRaise("DbAppend");
  if (!a) return;
  if (!OrdersAllow(*a, TableChange::Append, -1, "DbAppend")) return;
  std::uint32_t recno = a->table->Append();
  // Without a new record the area keeps its old position and flags.
  if (recno == 0) return;
  a->recno = recno;
  a->eof = a->bof = a->found = false;
  // The remembered order position belonged to the record the area stood on before.
  a->orderPosKnown = false;
  RecordAppended(*a);
}

void DbDelete(Here here) {
  AtLine(here);
  OpTimer timer("DbDelete");
  WorkArea* a = CurrentOrRaise("DbDelete");
  if (!a || a->eof) return;
  RecordBytes(*a);
  // A record already flagged returns before the orders are asked, so repeating the call neither
  // raises a refusal nor makes an order stale.
  if (a->table->IsDeleted()) return;
  if (!OrdersAllow(*a, TableChange::DeletedFlag, -1, "DbDelete")) return;
  a->table->SetDeleted(true);
  DeletedChanged(*a);
}

void DbRecall(Here here) {
  AtLine(here);
  WorkArea* a = CurrentOrRaise("DbRecall");
  if (!a || a->eof) return;
  RecordBytes(*a);
  if (!a->table->IsDeleted()) return;
  if (!OrdersAllow(*a, TableChange::DeletedFlag, -1, "DbRecall")) return;
  a->table->SetDeleted(false);
  DeletedChanged(*a);
}

void DbCommit(Here here) {
  AtLine(here);
  WorkArea* a = CurrentOrRaise("DbCommit");
  if (!a) return;
  a->table->Commit();
  // Runs after the table's commit, because stale orders are rebuilt from the table's records.
  SyncIndexes(*a);
}

namespace {
// The area's compiled expression for the text, compiled once for many calls.
const expr::Expression* CompiledIn(WorkArea& a, std::string_view expression) {
  // Only one expression is kept, so two texts used in turn are compiled at every call. A new text
  // destroys the previous expression: a pointer returned earlier must not be used after that.
  if (!a.evalExpr || !bytes::SameBytes(a.evalText, expression)) {
    a.evalExpr = expr::Expression::Compile(expression, a.table->Fields(), a.alias);
    a.evalText = a.evalExpr ? std::string(expression) : std::string();
    a.evalFields.clear();
    if (a.evalExpr)
      for (const std::string& name : a.evalExpr->FieldsRead()) a.evalFields.push_back(a.table->FieldIndex(name));
  }
  return a.evalExpr.get();
}
}  // namespace

Value EvalInArea(std::string_view expression, Here here) {
  AtLine(here);
  WorkArea* a = CurrentOrRaise("EvalInArea");
  if (!a) return {};
  const expr::Expression* e = CompiledIn(*a, expression);
  if (!e) return {};
  // Standing on a record by an order of this very key: its key is the value.
  if (const std::uint8_t* key = PositionedKey(*a, *e))
    return Value(reinterpret_cast<const char*>(key), static_cast<std::size_t>(e->KeyLen()));
  // After a move past the end of a 10-record table, this evaluates the blank record with record
  // number 11.
  return e->EvalFast(RecordBytes(*a), a->recno);
}

bool HoldsExactValues(std::string_view expression, Here here) {
  AtLine(here);
  WorkArea* a = CurrentOrRaise("HoldsExactValues");
  if (!a) return false;
  const expr::Expression* e = CompiledIn(*a, expression);
  if (!e) return false;
  const char* record = RecordBytes(*a);
  for (const int i : a->evalFields) {
    // Names that are not fields of the table were stored as -1 and are passed over; an expression
    // that reads no fields therefore gives true.
    if (i >= 0 && !dbf::HoldsExactValue(a->table->Fields()[static_cast<std::size_t>(i)], record)) return false;
  }
  return true;
}

}  // namespace platform
