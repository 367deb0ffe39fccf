// Turns the text of an expression into its tree of nodes, checking the kinds
// of the operands wherever they are known before evaluating.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/field.h"
#include "platform/expr/node.h"

namespace platform::expr {

struct ParseFailure {
  int genCode = 0;       // kErrExpression or kErrType
  int subCode = 0;
  std::string description;
};

// The tree of text over the fields (which must outlive it), or nullptr with the
// reason in failure. fieldsRead receives the upper-case names of the fields read.
// alias: besides FIELD, the alias that "alias->field" may name.
std::unique_ptr<Node> Parse(std::string_view text, const std::vector<dbf::FieldDef>& fields,
                            std::string_view alias, std::vector<std::string>& fieldsRead,
                            ParseFailure& failure);

// The kind of value a field reads as: C N D L.
char FieldKind(const dbf::FieldDef& field);

}  // namespace platform::expr
