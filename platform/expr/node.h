// The compiled form of an expression: a tree of nodes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dbf/field.h"
#include "platform/value/value.h"

namespace platform::expr {

struct Function;

struct Node {
  enum class Kind { Literal, Field, Unary, Binary, And, Or, Not, Call };
  Kind kind = Kind::Literal;
  Value literal;                    // Literal
  int literalDec = 0;               // Literal numbers: decimals as written
  const dbf::FieldDef* field = nullptr;  // Field
  std::string op;                   // Unary, Binary: the operator
  const Function* function = nullptr;    // Call
  std::vector<std::unique_ptr<Node>> args;  // operands or arguments
  char type = 'U';                  // kind of the result, 'U' when not known before evaluating
};

}  // namespace platform::expr
