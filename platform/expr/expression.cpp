/*
 * Turns expression text into a reusable object that yields values, conditions and index keys from
 * raw record bytes. TryCompile parses the text, evaluates the tree once on a blank record to
 * settle the kind and length of the key, and then looks for a KeyPlan. After that the object no
 * longer changes: Eval and its relatives walk the tree, while BuildKey and EvalFast prefer the
 * plan. FootprintOf stands apart and works from tokens alone, so it also serves text that does not
 * compile.
 */
#include "platform/expr/expression.h"

#include <algorithm>
#include <cstring>

#include "platform/error/error.h"
#include "platform/error/messages.h"
#include "platform/expr/evaluator.h"
#include "platform/expr/functions.h"
#include "platform/expr/key_plan.h"
#include "platform/expr/lexer.h"
#include "platform/expr/node.h"
#include "platform/expr/parser.h"
#include "platform/index/keylist.h"

namespace platform::expr {

namespace {
// Searches the whole tree, nested arguments included. The comparison is exact, so name must be
// spelled as in the function table.
bool CallsFunction(const Node& n, std::string_view name) {
  if (n.kind == Node::Kind::Call && n.function->name == name) return true;
  for (const auto& a : n.args)
    if (CallsFunction(*a, name)) return true;
  return false;
}
}  // namespace

// Constructor and destructor are defined here because the header only declares Node and KeyPlan,
// and unique_ptr needs the complete types to delete them.
Expression::Expression() = default;
Expression::~Expression() = default;

std::unique_ptr<Expression> Expression::Compile(std::string_view text,
                                                const std::vector<dbf::FieldDef>& fields,
                                                std::string_view alias) {
  CompileFailure failure;
  auto e = TryCompile(text, fields, alias, failure);
  // The handler's answer is dropped: there is no value that could stand in for a compiled
  // expression, so the caller gets nullptr and must test for it.
  if (!e) RaiseError(MakeError(failure.genCode, "BASE", failure.subCode, failure.description, std::string(text)));
  return e;
}

std::unique_ptr<Expression> Expression::TryCompile(std::string_view text,
                                                   const std::vector<dbf::FieldDef>& fields,
                                                   std::string_view alias, CompileFailure& failure) {
  // The constructor is private, which rules out make_unique.
  std::unique_ptr<Expression> e(new Expression);
  e->text_ = std::string(text);
  e->fields_ = fields;

  // The tree, with the kinds of its operands checked where they are known.
  ParseFailure parsed;
  // Parse works on the object's own copies of text and fields, so the tree does not depend on the
  // caller's arguments staying alive.
  e->root_ = Parse(e->text_, e->fields_, alias, e->fieldsRead_, parsed);
  if (!e->root_) {
    failure = CompileFailure{parsed.genCode, parsed.subCode, parsed.description};
    return nullptr;
  }
  e->resultType_ = e->root_->type;
  e->readsDeleted_ = CallsFunction(*e->root_, "DELETED");

  // Kind and length of the key: the result for a blank record.
  std::size_t recordLen = 1;
  // The buffer must reach the end of the furthest field: one at offset 11 with length 5 needs 16
  // bytes. The starting 1 covers the deleted flag of a table without fields.
  for (const auto& f : e->fields_)
    recordLen = std::max(recordLen, static_cast<std::size_t>(f.offset + f.len));
  std::string blank(recordLen, ' ');
  Item probeItem;
  // A reference, so it shows the result once probeItem is assigned below.
  const Value& probe = probeItem.value;
  bool probed = false;
  try {
    EvalContext ctx{blank.data(), 0, &e->text_, true};
    probeItem = Evaluate(*e->root_, ctx);
    probed = true;
  } catch (const ProbeFailure&) {
  }
  // When the probe failed, the kind the parser worked out has to do.
  char kind = probed ? probe.ValType() : e->resultType_;
  // Only an open kind is filled in from the probe; one the parser already knew is kept.
  if (e->resultType_ == 'U' && probed && kind != 'U') e->resultType_ = kind;
  switch (kind) {
    case 'N':
      e->keyType_ = 'N';
      e->keyLen_ = 8;
      // The text form of the key: the width and decimals the number carries.
      if (probed && probe.IsNumber() && probeItem.width > 0) {
        e->numWidth_ = probeItem.width;
        e->numDec_ = probeItem.decimals;
      }
      break;
    case 'D':
      e->keyType_ = 'D';
      e->keyLen_ = 8;
      e->numWidth_ = 8;
      break;
    case 'L':
      e->keyType_ = 'L';
      e->keyLen_ = 1;
      break;
    default:
      e->keyType_ = 'C';
      // Without a text from the probe the length is 0, and BuildKey then writes nothing.
      e->keyLen_ = probed && probe.IsText() ? static_cast<int>(probe.text().size()) : 0;
      break;
  }
  // A bare numeric field takes its own definition whatever the probe carried: length 7 with 2
  // decimals gives 7 and 2.
  if (e->keyType_ == 'N' && e->root_->kind == Node::Kind::Field &&
      (e->root_->field->type == 'N' || e->root_->field->type == 'F')) {
    e->numWidth_ = e->root_->field->len;
    e->numDec_ = e->root_->field->dec;
  }

  // The fast way to the key, when the expression has one of the usual shapes.
  e->plan_ = KeyPlan::For(*e->root_, e->keyType_, e->keyLen_);
  return e;
}

Value Expression::Eval(const char* record, std::uint32_t recno) const {
  EvalContext ctx{record, recno, &text_, false};
  return Evaluate(*root_, ctx).value;
}

Item Expression::EvalItem(const char* record, std::uint32_t recno) const {
  EvalContext ctx{record, recno, &text_, false};
  return Evaluate(*root_, ctx);
}

bool Expression::KeyIsValue() const { return plan_ && plan_->kind == KeyPlan::Kind::Text; }

Value Expression::EvalFast(const char* record, std::uint32_t recno) const {
  if (!plan_ || plan_->kind != KeyPlan::Kind::Text) return Eval(record, recno);
  // The plan writes straight into the new text's keyLen_ bytes, saving a separate key buffer.
  return Value::TextWrittenBy(static_cast<std::size_t>(keyLen_),
                              [&](char* text) { plan_->Write(record, reinterpret_cast<std::uint8_t*>(text)); });
}

bool Expression::EvalCondition(const char* record, std::uint32_t recno) const {
  Value v = Eval(record, recno);
  if (v.IsLogical()) return v.logical();
  EvalContext ctx{record, recno, &text_, false};
  // The handler may answer with a logical value, which then decides; with anything else the
  // condition is false.
  v = Fail(ctx, kErrType, kSubArgument,
           Describe(Msg::ExprConditionKind, {KindName(v.ValType())}),
           List{v});
  return v.IsLogical() && v.logical();
}

// out must have room for KeyLen() bytes; nothing here checks it.
void Expression::BuildKey(const char* record, std::uint32_t recno, std::uint8_t* out) const {
  if (plan_) {
    plan_->Write(record, out);
    return;
  }
  Value v = Eval(record, recno);
  switch (keyType_) {
    case 'N':
      index::EncodeNumberKey(v.number(), out);
      return;
    case 'D':
      // A date is stored as its day number in the same encoding as a numeric key.
      index::EncodeNumberKey(static_cast<double>(v.date().julian), out);
      return;
    case 'L':
      out[0] = v.logical() ? 'T' : 'F';
      return;
    default: {
      if (keyLen_ == 0) return;  // a key of an empty text has no bytes to write
      const std::string& s = v.text();
      // With a key length of 5, "ABCDEFG" is cut to "ABCDE" and "AB" is filled up with three
      // blanks, so every key has the same size.
      std::size_t n = std::min(s.size(), static_cast<std::size_t>(keyLen_));
      std::memcpy(out, s.data(), n);
      std::memset(out + n, ' ', static_cast<std::size_t>(keyLen_) - n);
      return;
    }
  }
}

Footprint FootprintOf(std::string_view text, const std::vector<dbf::FieldDef>& fields) {
  Footprint f;
  std::vector<Token> tokens;
  std::string error;
  std::size_t errorPos = 0;
  if (!Tokenize(text, tokens, error, errorPos)) {
    // Errs on the side of too much: the field list stays empty, and anyField tells the caller not
    // to rely on it.
    f.anyField = f.deletedFlag = true;
    return f;
  }
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != Token::Kind::Name) continue;
    const std::string& name = tokens[i].text;
    const bool call = i + 1 < tokens.size() && tokens[i + 1].kind == Token::Kind::LParen;
    // A name directly before a parenthesis is a function, even when a field has the same name.
    if (call) {
      if (name == "DELETED" || !FindFunction(name)) f.deletedFlag = true;
      continue;
    }
    for (const auto& field : fields)
      if (Upper(field.name) == name && std::find(f.fields.begin(), f.fields.end(), name) == f.fields.end())
        f.fields.push_back(name);
  }
  return f;
}

Value EvalText(std::string_view text, const std::vector<dbf::FieldDef>& fields, const char* record,
               std::uint32_t recno) {
  // A failed compilation has already gone to the handler by the time the empty value is returned.
  auto e = Expression::Compile(text, fields);
  return e ? e->Eval(record, recno) : Value();
}

}  // namespace platform::expr
