#include "platform/expr/expression.h"

#include "platform/expr/node.h"

namespace platform::expr {

struct KeyPlan {};

Expression::Expression() = default;
Expression::~Expression() = default;

std::unique_ptr<Expression> Expression::Compile(std::string_view text,
                                                const std::vector<dbf::FieldDef>& fields,
                                                std::string_view) {
  std::unique_ptr<Expression> e(new Expression);
  e->text_ = std::string(text);
  e->fields_ = fields;
  return e;
}

Value Expression::Eval(const char*, std::uint32_t) const { return {}; }
bool Expression::EvalCondition(const char* record, std::uint32_t recno) const {
  Value v = Eval(record, recno);
  return v.IsLogical() && v.logical();
}
void Expression::BuildKey(const char*, std::uint32_t, std::uint8_t*) const {}

Value EvalText(std::string_view text, const std::vector<dbf::FieldDef>& fields, const char* record,
               std::uint32_t recno) {
  auto e = Expression::Compile(text, fields);
  return e ? e->Eval(record, recno) : Value();
}

}  // namespace platform::expr
