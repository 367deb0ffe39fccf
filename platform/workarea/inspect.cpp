/*
 * Checks the current area's table, its structural index and the files beside them by reading
 * alone. Each entry point notes the caller's line, takes the current area and gives an empty
 * answer or does nothing when there is none. Expressions are compiled before the table is scanned,
 * so one that fails stops the work before a record is read. Records are read by scanning, not by
 * navigation. For the index check, orders are read from their files with failures kept back, then
 * compared with what the table gives.
 */
#include "platform/workarea/inspect.h"

#include <algorithm>
#include <cstring>

#include "platform/dbf/archive.h"
#include "platform/collation/collation.h"
#include "platform/error/error.h"
#include "platform/settings/settings.h"
#include "platform/workarea/area.h"

namespace platform {

using namespace workarea;

namespace {

// Null after the failure went to the handler with the expression's text and the table's path;
// callers test for null and stop.
std::unique_ptr<expr::Expression> CompileFor(WorkArea& a, std::string_view text) {
  expr::CompileFailure failure;
  auto e = expr::Expression::TryCompile(text, a.table->Fields(), a.alias, failure);
  if (!e)
    RaiseError(MakeError(failure.genCode, "BASE", failure.subCode, failure.description, std::string(text),
                         a.table->SystemPath()));
  return e;
}

// While one is alive, a failure raised by the platform is kept, not handed to
// the handler; the operation takes its default.
class KeepFailures {
 public:
  // The handler in force is saved and put back by the destructor, so the object's scope bounds
  // what is kept. The installed handler holds this object's address, which is why it cannot be
  // copied.
  KeepFailures()
      : previous_(ErrorBlock([this](const ErrorPtr& e) {
          // Later failures do not replace the first. A description that is not text still leaves a
          // word, so that First() is not empty for it.
          if (first_.empty()) first_ = e->description.IsText() ? e->description.text() : std::string("failure");
          return Value(false);
        })) {}
  ~KeepFailures() { ErrorBlock(previous_); }
  KeepFailures(const KeepFailures&) = delete;
  KeepFailures& operator=(const KeepFailures&) = delete;
  const std::string& First() const { return first_; }

 private:
  std::string first_;
  ErrorHandler previous_;
};

// Whether the order as read holds what a rebuild from the table gives. An
// ascending order of every record is checked without sorting: one key a
// record, each the key its record gives, in the rebuild's order (by the
// collation, equal keys by record number), which only the rebuild's own
// sequence satisfies. Other orders are rebuilt in memory and compared.
bool SameAsRebuild(dbf::Table& table, const index::TagData& held, const expr::Expression& key,
                   const expr::Expression* condition) {
  const index::TagInfo& info = held.info;
  // With a condition, unique keys or descending order, one ascending key a record cannot be
  // assumed, so the shortcut below would not hold.
  if (condition || info.unique || info.descending) {
    const index::KeyList rebuilt = BuildKeys(table, info, key, condition);
    return rebuilt.recnos == held.keys.recnos && rebuilt.keys == held.keys.keys;
  }
  const std::uint32_t records = table.RecCount();
  const std::size_t len = static_cast<std::size_t>(info.keyLen);
  // Equal counts are half of the proof that no record is missing; equal widths keep the byte
  // comparisons below within both arrays.
  if (held.keys.size() != records || static_cast<std::size_t>(held.keys.keyLen) != len) return false;
  // Keys lie by record number: with keys of 10 bytes, that of record 3 takes bytes 20 to 29.
  std::vector<std::uint8_t> own(static_cast<std::size_t>(records) * len);
  table.Scan([&](std::uint32_t recno, const char* rec) { key.BuildKey(rec, recno, own.data() + (recno - 1) * len); });
  std::vector<bool> seen(static_cast<std::size_t>(records) + 1, false);
  const Weights& weights = CurrentWeights();
  for (std::size_t i = 0; i < held.keys.size(); ++i) {
    const std::uint32_t r = held.keys.recnos[i];
    // As many entries as records, each number in range and none twice: so every record has exactly
    // one entry.
    if (r < 1 || r > records || seen[r]) return false;
    seen[r] = true;
    if (std::memcmp(held.keys.key(i), own.data() + (r - 1) * len, len) != 0) return false;
    if (i == 0) continue;
    const int c = index::CompareKeys(info.keyType, weights, held.keys.key(i - 1), held.keys.key(i), len);
    // Equal keys held for records 7 and then 4 fail here, since a rebuild puts 4 first.
    if (c > 0 || (c == 0 && held.keys.recnos[i - 1] > r)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::vector<std::uint32_t>> EqualKeyGroups(std::string_view keyExpr, Here here) {
  AtLine(here);
  std::vector<std::vector<std::uint32_t>> groups;
  WorkArea* a = CurrentOrRaise("EqualKeyGroups");
  if (!a) return groups;
  auto key = CompileFor(*a, keyExpr);
  if (!key) return groups;
  const index::TagInfo info = Describe("ntx", *key, nullptr, false, false);
  const std::size_t len = static_cast<std::size_t>(info.keyLen);
  const bool hideDeleted = SetIsOn(kSetDeleted);
  // Each key is made whole where it is added.
  DefaultInitVector<std::uint8_t> keys;
  DefaultInitVector<std::uint32_t> recnos;
  a->table->Scan([&](std::uint32_t recno, const char* rec) {
    if (hideDeleted && rec[0] == '*') return;
    keys.resize(keys.size() + len);
    // The place is taken after the resize, which may have moved the array.
    key->BuildKey(rec, recno, keys.data() + keys.size() - len);
    recnos.push_back(recno);
  });
  const index::KeyList sorted = index::SortKeys(info, std::move(keys), std::move(recnos));
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (std::memcmp(sorted.key(i), sorted.key(i - 1), len) != 0) continue;
    // A run goes on when its last record is the previous entry. Keys A A B B of records 5, 9, 3, 7
    // give {5, 9}; at the last entry the group ends in 9, not 3, so {3} is opened and 7 joins it.
    if (groups.empty() || groups.back().back() != sorted.recnos[i - 1]) groups.push_back({sorted.recnos[i - 1]});
    groups.back().push_back(sorted.recnos[i]);
  }
  return groups;
}

void EvalRecords(const std::vector<std::string>& expressions, RecordsOf which,
                 const std::function<void(std::uint32_t recno, const std::vector<Value>& values)>& fn, Here here) {
  AtLine(here);
  WorkArea* a = CurrentOrRaise("EvalRecords");
  if (!a) return;
  std::vector<std::unique_ptr<expr::Expression>> compiled;
  for (const auto& text : expressions) {
    compiled.push_back(CompileFor(*a, text));
    if (!compiled.back()) return;
  }
  const bool hideDeleted = SetIsOn(kSetDeleted);
  // One vector serves all records: fn must copy the values it wants to keep past its call.
  std::vector<Value> values(compiled.size());
  a->table->Scan([&](std::uint32_t recno, const char* rec) {
    const bool flagged = rec[0] == '*';
    // For Flagged the setting plays no part; otherwise flagged records are passed over only while
    // it is on.
    if (which == RecordsOf::Flagged ? !flagged : hideDeleted && flagged) return;
    for (std::size_t i = 0; i < compiled.size(); ++i) values[i] = compiled[i]->Eval(rec, recno);
    fn(recno, values);
  });
}

std::vector<OrderOutOfStep> StructuralOrdersOutOfStep(Here here) {
  AtLine(here);
  std::vector<OrderOutOfStep> out;
  WorkArea* a = CurrentOrRaise("StructuralOrdersOutOfStep");
  if (!a) return out;
  // Each structural file is read once with all its orders; a file that does
  // not read whole is read order by order, to tell which orders fail.
  for (std::size_t file = 0; file < a->files.size(); ++file) {
    const IndexFile& f = a->files[file];
    if (!f.structural) continue;
    // Gives the reader the key type from the area's own compiled order of that name in this file,
    // 0 when there is none.
    auto keyTypeOf = [&](const index::TagInfo& info) -> char {
      for (const AreaOrder& o : a->orders)
        if (o.file == static_cast<int>(file) && o.key && o.order.Info().name == info.name) return o.key->KeyType();
      return 0;
    };
    std::vector<index::TagData> tags;
    bool whole = false;
    {
      // Ends before the comparisons, so that a failure while keys are rebuilt goes to the usual
      // handler.
      KeepFailures keep;
      whole = ReadIndexFile(f.hostPath, *f.driver, keyTypeOf, a->table->RecCount(), tags, &f.held);
    }
    for (const AreaOrder& o : a->orders) {
      if (o.file != static_cast<int>(file) || !o.Evaluable() || !o.key) continue;
      const index::TagInfo& info = o.order.Info();
      index::TagData held;
      const index::TagData* found = nullptr;
      if (whole) {
        for (const auto& t : tags)
          if (t.info.name == info.name) found = &t;
      } else {
        // A keeper for each order, so that First() tells this order's failure and not an earlier
        // one's.
        KeepFailures keep;
        if (ReadIndexKeys(f.hostPath, *f.driver, info.name, keyTypeOf, a->table->RecCount(), held, &f.held))
          found = &held;
        else
          out.push_back({f.hostPath, info.name, OrderOutOfStep::Why::Unreadable, keep.First()});
        if (!found) continue;
      }
      if (!found) continue;
      // Must come before the comparison, which sizes its buffer by the key length in the file
      // while the expression writes keys of its own length.
      if (found->info.keyLen != o.key->KeyLen() || found->info.keyType != o.key->KeyType()) {
        out.push_back({f.hostPath, info.name, OrderOutOfStep::Why::KeyForm, {}});
        continue;
      }
      if (!SameAsRebuild(*a->table, *found, *o.key, o.condition.get()))
        out.push_back({f.hostPath, info.name, OrderOutOfStep::Why::Keys, {}});
    }
  }
  return out;
}

std::vector<std::uint32_t> UncleanKeyRecords(std::string_view keyExpr, Here here) {
  AtLine(here);
  std::vector<std::uint32_t> out;
  WorkArea* a = CurrentOrRaise("UncleanKeyRecords");
  if (!a) return out;
  // Compiled only to have a failure reported; the fields read are found from the text.
  if (!CompileFor(*a, keyExpr)) return out;
  const auto& fields = a->table->Fields();
  const expr::Footprint footprint = expr::FootprintOf(keyExpr, fields);
  std::vector<const dbf::FieldDef*> read;
  for (const auto& f : fields) {
    const bool reads = footprint.anyField ||
                       std::find(footprint.fields.begin(), footprint.fields.end(), Upper(f.name)) != footprint.fields.end();
    // Fields of type C are left out; when no others are read, the table is not scanned.
    if (reads && f.type != 'C') read.push_back(&f);
  }
  if (read.empty()) return out;
  const bool hideDeleted = SetIsOn(kSetDeleted);
  a->table->Scan([&](std::uint32_t recno, const char* rec) {
    if (hideDeleted && rec[0] == '*') return;
    for (const dbf::FieldDef* f : read) {
      if (!dbf::HoldsExactValue(*f, rec)) {
        out.push_back(recno);
        // One such field is enough: the record is listed once.
        return;
      }
    }
  });
  return out;
}

std::vector<Leftover> LeftoversBeside(Here here) {
  AtLine(here);
  std::vector<Leftover> out;
  WorkArea* a = CurrentOrRaise("LeftoversBeside");
  if (!a) return out;
  auto temporaries = [&](const std::string& systemPath) {
    for (auto& p : fs::LeftoverTemporaries(HostPath(systemPath))) out.push_back({Leftover::Kind::Temporary, std::move(p)});
  };
  const std::string& table = a->table->SystemPath();
  temporaries(table);
  // The index and its note are looked for only where the area's engine keeps a structural index;
  // the pack note belongs to the table and is looked for regardless.
  if (a->engine.StructuralIndex()) {
    const std::string index = StructuralIndexOf(table, a->engine);
    temporaries(index);
    temporaries(RebuildNoteOf(index));
    if (File(RebuildNoteOf(index))) out.push_back({Leftover::Kind::RebuildNote, HostPath(RebuildNoteOf(index))});
  }
  const std::string packNote = dbf::PackNoteOf(table);
  if (File(packNote)) out.push_back({Leftover::Kind::PackNote, HostPath(packNote)});
  return out;
}

}  // namespace platform
