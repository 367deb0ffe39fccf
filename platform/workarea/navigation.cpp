// Navigation: first and last record, goto, skip, the end and beginning tests,
// and evaluation over every record. The controlling order decides the
// sequence, record numbers when none is in control; records flagged for
// deletion are passed over while setting 11 is on.
#include <algorithm>

#include "platform/settings/settings.h"
#include "platform/stats/op_stats.h"
#include "platform/window/close_request.h"
#include "platform/workarea/area.h"
#include "platform/workarea/workarea.h"

namespace platform::workarea {
namespace {

// The position of the current record in the controlling order: its entry, or
// the place it would take when the order holds no key for it.
std::size_t OrderPosition(WorkArea& a, AreaOrder& o) {
  if (a.eof) return o.order.size();
  if (a.orderPosKnown && a.orderPos < o.order.size() && o.order.RecNoAt(a.orderPos) == a.recno)
    return a.orderPos;
  if (!o.Evaluable()) {
    // No key to look for: the record's entry, if the order has one.
    for (std::size_t pos = 0; pos < o.order.size(); ++pos)
      if (o.order.RecNoAt(pos) == a.recno) return pos;
    return o.order.size();
  }
  std::vector<std::uint8_t> key(static_cast<std::size_t>(o.order.Info().keyLen));
  o.key->BuildKey(RecordBytes(a), a.recno, key.data());
  return o.order.Locate(key.data(), a.recno);
}

void AtOrderPos(WorkArea& a, std::size_t pos) {
  AreaOrder* o = a.Focus();
  if (pos >= o->order.size()) {
    MoveTo(a, 0);
    a.orderPos = o->order.size();
  } else {
    MoveTo(a, o->order.RecNoAt(pos));
    a.orderPos = pos;
  }
  a.orderPosKnown = true;
}

// The first visible position at or after pos in the order (size when none).
std::size_t VisibleFrom(WorkArea& a, const index::Order& order, std::size_t pos) {
  while (pos < order.size() && Hidden(a, order.RecNoAt(pos))) ++pos;
  return pos;
}
// The last visible position at or before pos (npos when none).
std::size_t VisibleBefore(WorkArea& a, const index::Order& order, std::size_t pos) {
  while (pos != std::size_t(-1) && Hidden(a, order.RecNoAt(pos))) --pos;
  return pos;
}
std::uint32_t VisibleRecFrom(WorkArea& a, std::uint32_t rec) {
  while (rec <= a.LastRec() && Hidden(a, rec)) ++rec;
  return rec;
}
std::uint32_t VisibleRecBefore(WorkArea& a, std::uint32_t rec) {
  while (rec >= 1 && Hidden(a, rec)) --rec;
  return rec;
}

// A walk along an order visits records out of record order: once it has
// gone on for a while, the records ahead of it are read in one go, more the
// longer the walk goes on.
constexpr std::size_t kWalkBeforeReadAhead = 8;

void ReadAheadOnWalk(WorkArea& a, const index::Order& order, std::size_t pos) {
  if (a.walkSteps < kWalkBeforeReadAhead || pos >= order.size()) return;
  dbf::Table& t = *a.table;
  if (!t.Exclusive()) return;
  // Past the records read ahead last the store is read anew without asking
  // it first.
  if (pos >= a.aheadFrom && pos < a.aheadTo && t.ReadAheadHolds(order.RecNoAt(pos))) return;
  std::size_t count = std::min(t.ReadAheadCapacity(), 2 * a.walkSteps);
  // So many records strewn over the file lie closer together than the gap
  // the store reads over: reading them reads the whole file all the same, and
  // the store is filled in that one read.
  if (count * t.ReadAheadGap() >= a.LastRec()) count = t.ReadAheadCapacity();
  count = std::min(count, order.size() - pos);
  t.ReadAhead(&order.Keys().recnos[pos], count);
  a.aheadFrom = pos;
  a.aheadTo = pos + count;
}

void StepForward(WorkArea& a) {
  if (a.eof) return;
  if (AreaOrder* o = a.Focus()) {
    std::size_t pos = OrderPosition(a, *o);
    a.walkSteps = pos == a.walkPos ? a.walkSteps + 1 : 1;
    if (pos < o->order.size() && o->order.RecNoAt(pos) == a.recno) ++pos;
    ReadAheadOnWalk(a, o->order, pos);
    AtOrderPos(a, VisibleFrom(a, o->order, pos));
    a.walkPos = a.orderPos;
  } else {
    MoveTo(a, VisibleRecFrom(a, a.recno + 1));
  }
}

// Answers false when there was no visible record before the current one.
bool StepBack(WorkArea& a) {
  if (AreaOrder* o = a.Focus()) {
    std::size_t pos = OrderPosition(a, *o);
    std::size_t prev = VisibleBefore(a, o->order, pos - 1);
    if (prev == std::size_t(-1)) return false;
    // A step back and forth again does not end a walk.
    const bool walking = pos == a.walkPos;
    AtOrderPos(a, prev);
    if (walking) a.walkPos = prev;
  } else {
    std::uint32_t prev = VisibleRecBefore(a, a.recno - 1);
    if (prev == 0) return false;
    MoveTo(a, prev);
  }
  return true;
}

}  // namespace

const std::uint8_t* PositionedKey(WorkArea& a, const expr::Expression& e) {
  const AreaOrder* o = a.Focus();
  if (!o || a.eof || !a.orderPosKnown || !o->keysBuilt || o->stale || !o->keysLoaded || !o->key) return nullptr;
  if (a.orderPos >= o->order.size() || o->order.RecNoAt(a.orderPos) != a.recno) return nullptr;
  if (!e.KeyIsValue() || o->key->Text() != e.Text() || o->order.Info().keyLen != e.KeyLen()) return nullptr;
  return o->order.KeyAt(a.orderPos);
}

void GoTop(WorkArea& a) {
  RefreshFocus(a);
  if (AreaOrder* o = a.Focus()) AtOrderPos(a, VisibleFrom(a, o->order, 0));
  else MoveTo(a, VisibleRecFrom(a, 1));
  a.bof = a.eof;
}

void GoBottom(WorkArea& a) {
  RefreshFocus(a);
  if (AreaOrder* o = a.Focus()) {
    std::size_t pos = VisibleBefore(a, o->order, o->order.size() - 1);
    AtOrderPos(a, pos == std::size_t(-1) ? o->order.size() : pos);
  } else {
    MoveTo(a, VisibleRecBefore(a, a.LastRec()));
  }
  a.bof = a.eof;
}

void Skip(WorkArea& a, long count) {
  RefreshFocus(a);
  a.bof = false;
  if (count == 0) {
    if (!a.eof) MoveTo(a, a.recno);
    return;
  }
  for (long i = 0; i < count && !a.eof; ++i) StepForward(a);
  for (long i = 0; i > count; --i) {
    if (!StepBack(a)) {
      // Before the first record: stay on the first visible one.
      GoTop(a);
      a.bof = true;
      return;
    }
  }
}

}  // namespace platform::workarea

namespace platform {

using namespace workarea;

namespace {
// Every navigation starts at a safe point for the window's close requests.
WorkArea* NavigationArea(const char* operation, Here here) {
  AtLine(here);
  DeliverCloseRequests();
  return CurrentOrRaise(operation);
}
}  // namespace

void DbGoTop(Here here) {
  if (WorkArea* a = NavigationArea("DbGoTop", here)) GoTop(*a);
}

void DbGoBottom(Here here) {
  if (WorkArea* a = NavigationArea("DbGoBottom", here)) GoBottom(*a);
}

void DbGoto(std::uint32_t recno, Here here) {
  WorkArea* a = NavigationArea("DbGoto", here);
  if (!a) return;
  MoveTo(*a, recno);
  a->bof = false;
}

void DbSkip(long count, Here here) {
  if (WorkArea* a = NavigationArea("DbSkip", here)) Skip(*a, count);
}

bool Eof(Here here) {
  AtLine(here);
  WorkArea* a = Current();
  return a ? a->eof : true;
}

bool Bof(Here here) {
  AtLine(here);
  WorkArea* a = Current();
  return a ? a->bof : true;
}

std::uint32_t RecNo(Here here) {
  AtLine(here);
  WorkArea* a = Current();
  return a ? a->recno : 0;
}

std::uint32_t LastRec(Here here) {
  AtLine(here);
  WorkArea* a = Current();
  return a ? a->LastRec() : 0;
}

bool Deleted(Here here) {
  AtLine(here);
  WorkArea* a = Current();
  if (!a || a->eof) return false;
  RecordBytes(*a);
  return a->table->IsDeleted();
}

void DbEval(const std::function<void()>& action, Here here) {
  OpTimer timer("DbEval");
  WorkArea* a = NavigationArea("DbEval", here);
  if (!a) return;
  GoTop(*a);
  while (!a->eof) {
    action();
    // The action may have closed the area.
    if (!IsOpen(a)) return;
    Skip(*a, 1);
  }
}

}  // namespace platform
