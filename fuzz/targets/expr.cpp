// A key expression or FOR condition as an index file carries it: compiled
// against the fields of a small table and evaluated on each of its records.
// The key made straight from the record bytes must be the key of the value
// the expression evaluates to.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "platform/dbf/table.h"
#include "platform/expr/expression.h"
#include "platform/index/keylist.h"

namespace fuzz {

namespace {

// Index files hold key expressions of at most 255 bytes (NTX) or a 512-byte
// expression area (CDX).
constexpr std::size_t kLongestExpression = 512;

const std::vector<platform::dbf::FieldDef>& SampleFields() {
  static std::vector<platform::dbf::FieldDef> fields = [] {
    MakeSampleTable("e");
    auto t = platform::dbf::Table::Open("e.dbf", false, true, {});
    if (!t) Violation("cannot read the sample table");
    return t->Fields();
  }();
  return fields;
}

// The key of a value of the key's type, as BuildKey must write it; false when
// the value is of another type.
bool KeyOfValue(const platform::expr::Expression& e, const platform::Value& v, std::vector<std::uint8_t>& out) {
  out.assign(static_cast<std::size_t>(e.KeyLen()), 0);
  switch (e.KeyType()) {
    case 'C': {
      if (!v.IsText()) return false;
      out.assign(static_cast<std::size_t>(e.KeyLen()), ' ');
      const std::string& s = v.text();
      std::memcpy(out.data(), s.data(), std::min(s.size(), out.size()));
      return true;
    }
    case 'N':
      if (!v.IsNumber()) return false;
      platform::index::EncodeNumberKey(v.number(), out.data());
      return true;
    case 'D':
      if (!v.IsDate()) return false;
      platform::index::EncodeNumberKey(static_cast<double>(v.date().julian), out.data());
      return true;
    case 'L':
      if (!v.IsLogical()) return false;
      out[0] = v.logical() ? 'T' : 'F';
      return true;
  }
  return false;
}

}  // namespace

int KeyExpression(const std::uint8_t* data, std::size_t size) {
  Setup();
  if (size > kLongestExpression) return 0;
  const auto& fields = SampleFields();
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto e = platform::expr::Expression::Compile(text, fields, "E");
  if (!e) return 0;
  const char type = e->KeyType();
  if (type != 'C' && type != 'N' && type != 'D' && type != 'L') Violation("key type " + std::string(1, type));
  if ((type == 'N' || type == 'D') && e->KeyLen() != 8) Violation("a numeric or date key not of 8 bytes");
  if (type == 'L' && e->KeyLen() != 1) Violation("a logical key not of 1 byte");
  std::vector<std::uint8_t> built, expected;
  std::uint32_t recno = 0;
  for (const std::string& rec : SampleRecords()) {
    ++recno;
    const std::size_t before = FailureCount();
    platform::Value v = e->Eval(rec.data(), recno);
    platform::Value fast = e->EvalFast(rec.data(), recno);
    (void)e->EvalCondition(rec.data(), recno);
    built.assign(static_cast<std::size_t>(e->KeyLen()) + 1, 0xA5);
    e->BuildKey(rec.data(), recno, built.data());
    if (built.back() != 0xA5) Violation("the key was written past its length");
    built.pop_back();
    if (FailureCount() != before) continue;  // a failure's answer stands in for a value
    if (!(v == fast)) Violation("the fast evaluation differs on record " + std::to_string(recno));
    if (KeyOfValue(*e, v, expected) && built != expected)
      Violation("the key differs from the value's key on record " + std::to_string(recno));
  }
  return 0;
}

}  // namespace fuzz
