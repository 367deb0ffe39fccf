// Looking at a table's keys and indexes without changing anything: for a
// preview of a repair and for checks of what lies on disk. Each works on the
// current work area (one opened with DbUseAreaReadOnly changes nothing) and
// writes no file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <functional>

#include "platform/callstack/callstack.h"
#include "platform/value/value.h"

namespace platform {

// The records whose key of the expression equals a neighbour's when the
// records are taken in the order an order built from the expression would
// visit them (the keys sorted by the current collation, equal keys in record
// order), records hidden from navigation (setting 11) left out. Equal means
// the same key bytes: for the keys of fixed width that the registers use,
// what comparing the values gives. Each group holds two or more record
// numbers in that order; the groups come in key order. The keys are sorted
// in memory; no index file is made. A failure (the expression does not
// compile for the table) goes to the handler and the answer is empty.
std::vector<std::vector<std::uint32_t>> EqualKeyGroups(std::string_view keyExpr, Here here = {});

// Evaluates the expressions on the records of the current area, reading the
// table in large blocks (no navigation: the area's position is kept), and
// hands each record's number and the values, in the order of the
// expressions, to fn. Visible: the records navigation shows (setting 11);
// Flagged: only the records flagged for deletion. The expressions are
// compiled once; one that does not compile goes to the handler and no record
// is visited.
enum class RecordsOf { Visible, Flagged };
void EvalRecords(const std::vector<std::string>& expressions, RecordsOf which,
                 const std::function<void(std::uint32_t recno, const std::vector<Value>& values)>& fn,
                 Here here = {});

// An order of the structural index whose keys are not what its table gives.
struct OrderOutOfStep {
  std::string file;   // the index file's host path
  std::string order;  // its name as stored
  enum class Why { Unreadable, KeyForm, Keys };
  // Unreadable: the file's order cannot be read (failure: the reader's
  // description); KeyForm: its keys are not of the expression's type or
  // length; Keys: its keys or record numbers are not the rebuild's.
  Why why = Why::Keys;
  std::string failure;
};
// Every order of the current area's structural index whose keys and record
// numbers, as its file holds them, differ from those a rebuild of the order
// from the table gives (built in memory), or that cannot be read from the
// file. Orders whose expressions cannot be evaluated here are passed over.
// Reading a damaged order raises nothing: it is in the answer.
std::vector<OrderOutOfStep> StructuralOrdersOutOfStep(Here here = {});

// The visible records (setting 11) in which a field that the expression
// reads does not hold exactly the value it is read as (dbf::HoldsExactValue,
// the rule of HoldsExactValues: asterisks or letters in a number, a day that
// does not exist), so that the key the expression gives is not what the
// bytes mean. Empty when the expression does
// not compile (the failure gone to the handler).
std::vector<std::uint32_t> UncleanKeyRecords(std::string_view keyExpr, Here here = {});

// What an exclusive open of the current area's table would settle or remove
// beside it, found and left as it is: the writer's temporaries of the table,
// of its structural index and of the index's note, the note that the index
// must be rebuilt, and the note of a pack with an archive cut short.
struct Leftover {
  enum class Kind { Temporary, RebuildNote, PackNote };
  Kind kind = Kind::Temporary;
  std::string hostPath;
};
std::vector<Leftover> LeftoversBeside(Here here = {});

}  // namespace platform
