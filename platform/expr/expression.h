// Key expressions and conditions: xBase expressions given as text, compiled
// against the fields of one table and evaluated for the raw bytes of a record.
//
// Failures go to the error handler: an expression that cannot be compiled
// (syntax, unknown field or function, operands of the wrong kind) is raised
// with genCode kErrExpression or kErrType and the expression text as the
// operation, and Compile answers nullptr. Failures while evaluating (division
// by zero, a value of the wrong kind) are raised the same way and the
// handler's answer becomes the result of the failing operation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/field.h"
#include "platform/value/value.h"

namespace platform::expr {

struct Node;
struct KeyPlan;
struct Item;

// Why an expression could not be compiled, as the failure would be raised.
struct CompileFailure {
  int genCode = 0;
  int subCode = 0;
  std::string description;
};

class Expression {
 public:
  // nullptr when it cannot be compiled (after the failure went to the handler).
  // alias: the alias of the table the fields belong to; "alias->field" is
  // accepted for it (and FIELD->field always).
  static std::unique_ptr<Expression> Compile(std::string_view text,
                                             const std::vector<dbf::FieldDef>& fields,
                                             std::string_view alias = {});
  // The same without raising: nullptr with the reason in failure.
  static std::unique_ptr<Expression> TryCompile(std::string_view text,
                                                const std::vector<dbf::FieldDef>& fields,
                                                std::string_view alias, CompileFailure& failure);
  ~Expression();
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  const std::string& Text() const { return text_; }

  // record[0] is the deleted flag '*' or ' '; the fields follow at their offsets.
  Value Eval(const char* record, std::uint32_t recno) const;
  // Eval with the width and decimals a number carries.
  Item EvalItem(const char* record, std::uint32_t recno) const;
  // The value Eval gives, made the fast way of BuildKey when the expression
  // is a text key of one of the usual shapes.
  Value EvalFast(const char* record, std::uint32_t recno) const;
  // Eval as a condition: true only for a logical true result.
  bool EvalCondition(const char* record, std::uint32_t recno) const;

  // Upper-case names of the fields the expression reads, each once.
  const std::vector<std::string>& FieldsRead() const { return fieldsRead_; }
  // True when the expression calls DELETED() (its result follows the deleted flag).
  bool ReadsDeletedFlag() const { return readsDeleted_; }

  // The kind of the result: 'C', 'N', 'D' or 'L' ('U' when it cannot be told
  // before evaluating).
  char ResultType() const { return resultType_; }

  // Index keys. KeyType: 'C', 'N', 'D' or 'L'. KeyLen: bytes of the in-memory
  // key of platform/index/keylist.h (C: the text length of the result for a
  // blank record; N and D: 8; L: 1). NumWidth and NumDec: for numeric keys the
  // str() width and decimals of the key's text form (a numeric field: its own
  // width and decimals; otherwise 10 and 0); for date keys 8 and 0.
  char KeyType() const { return keyType_; }
  int KeyLen() const { return keyLen_; }
  int NumWidth() const { return numWidth_; }
  int NumDec() const { return numDec_; }

  // Writes the key of this record in the in-memory form (KeyLen() bytes):
  // character keys blank-padded or cut to KeyLen.
  void BuildKey(const char* record, std::uint32_t recno, std::uint8_t* out) const;
  // True when BuildKey works straight from the record bytes for this key.
  bool HasFastKey() const { return plan_ != nullptr; }
  // True when the key BuildKey writes is, byte for byte, the text EvalFast
  // gives (a text key of one of the usual shapes).
  bool KeyIsValue() const;

 private:
  Expression();

  std::string text_;
  std::vector<dbf::FieldDef> fields_;
  std::unique_ptr<Node> root_;
  std::unique_ptr<KeyPlan> plan_;
  std::vector<std::string> fieldsRead_;
  bool readsDeleted_ = false;
  char resultType_ = 'U';
  char keyType_ = 'C';
  int keyLen_ = 0;
  int numWidth_ = 10;
  int numDec_ = 0;
};

// What the text of an expression that cannot be compiled still tells of what
// it reads: the table's fields it names, and whether it may read the deleted
// flag (it calls DELETED() or a function the evaluator does not know, which
// could look at the record's state). A text that cannot even be split into
// tokens may read anything.
struct Footprint {
  std::vector<std::string> fields;  // upper case, each once
  bool anyField = false;
  bool deletedFlag = false;
};
Footprint FootprintOf(std::string_view text, const std::vector<dbf::FieldDef>& fields);

// Compiles and evaluates in one step (no value when it cannot be compiled).
Value EvalText(std::string_view text, const std::vector<dbf::FieldDef>& fields, const char* record,
               std::uint32_t recno);

}  // namespace platform::expr
