/*
 * Builds the node tree by recursive descent: Parse tokenizes the text, then Whole starts at
 * OrLevel, and the levels call the next tighter one for their operands until Primary takes a
 * constant, a parenthesis, a field or a call. Nodes get their kind as they are built, so a
 * mismatch shows while the parent is being put together; 'U' marks a kind not known before
 * evaluation and passes the checks. conditional_ counts the enclosing operands that may be skipped
 * and turns those checks off. An error fills the caller's ParseFailure and throws Failed, which
 * Parse turns into nullptr.
 */
#include "platform/expr/parser.h"

#include <algorithm>

#include "platform/error/error.h"
#include "platform/error/messages.h"
#include "platform/expr/evaluator.h"
#include "platform/expr/functions.h"
#include "platform/expr/lexer.h"

namespace platform::expr {

namespace {

// Carries nothing: Fail puts the details in failure_ before throwing, and Parse catches it.
struct Failed {};

// Precedence climbing, from the loosest binding: .OR., .AND., .NOT.,
// comparisons, + -, * / %, ^, unary + -.
class Parser {
 public:
  Parser(std::vector<Token> tokens, const std::vector<dbf::FieldDef>& fields,
         std::string_view alias, std::vector<std::string>& fieldsRead, ParseFailure& failure)
      : tokens_(std::move(tokens)), fields_(fields), alias_(Upper(alias)),
        fieldsRead_(fieldsRead), failure_(failure) {}

  // Tokens left after a complete expression are an error: "A B" parses A and then stops at B.
  std::unique_ptr<Node> Whole() {
    auto node = OrLevel();
    if (Peek().kind != Token::Kind::End) Syntax(platform::Describe(Msg::ExprUnexpected, {Describe(Peek())}));
    return node;
  }

 private:
  const Token& Peek() const { return tokens_[pos_]; }
  // Stays on the End token instead of passing it, so Peek is valid however often this is called.
  // The token list must therefore not be empty.
  const Token& Next() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
  bool IsOperator(std::string_view op) const {
    return Peek().kind == Token::Kind::Operator && Peek().text == op;
  }

  static std::string Describe(const Token& t) {
    switch (t.kind) {
      case Token::Kind::End: return platform::Describe(Msg::ExprEndToken);
      case Token::Kind::String: return platform::Describe(Msg::ExprStringToken, {t.text});
      case Token::Kind::LParen: return "'('";
      case Token::Kind::RParen: return "')'";
      case Token::Kind::Comma: return "','";
      case Token::Kind::Alias: return "'->'";
      default: return "'" + t.text + "'";
    }
  }

  [[noreturn]] void Fail(int genCode, int subCode, std::string description) {
    failure_.genCode = genCode;
    failure_.subCode = subCode;
    failure_.description = std::move(description);
    throw Failed{};
  }
  // The position is that of the token not yet taken, counted from 1, so this has to be called
  // before Next moves past the offending token.
  [[noreturn]] void Syntax(const std::string& what) {
    Fail(kErrExpression, kSubSyntax,
         platform::Describe(Msg::ExprSyntaxAt, {std::to_string(Peek().pos + 1), what}));
  }
  // Operands of a kind the operator does not take. Where the operation may
  // never be evaluated (the right operand of .AND. and .OR., the branches of
  // IIF) the mismatch is left to evaluation, as xBase leaves it.
  void WrongKind(const std::string& what, char a, char b = 0) {
    // Returning here means callers carry on after a mismatch, so they still have to produce a
    // usable node or kind.
    if (conditional_ > 0) return;
    Fail(kErrType, kSubArgument,
         b ? platform::Describe(Msg::ExprOperandsKind, {what, KindName(a), KindName(b)})
           : platform::Describe(Msg::ExprOperandKind, {what, KindName(a)}));
  }

  static std::unique_ptr<Node> Make(Node::Kind kind, char type) {
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->type = type;
    return n;
  }

  // The .AND. and .OR. levels call this for the left operand alone; the kind of the right one is
  // left to evaluation.
  void NeedLogical(const Node& n, const char* op) {
    if (n.type != 'U' && n.type != 'L') WrongKind(op, n.type);
  }

  std::unique_ptr<Node> OrLevel() {
    auto left = AndLevel();
    while (IsOperator(".OR.")) {
      Next();
      NeedLogical(*left, ".OR.");
      // Raised while the right operand is parsed and lowered after it. It is a counter and not a
      // flag because such operands nest. If parsing throws in between, the parser is discarded, so
      // the count needs no restoring.
      ++conditional_;
      auto right = AndLevel();
      --conditional_;
      auto n = Make(Node::Kind::Or, 'L');
      n->args.push_back(std::move(left));
      n->args.push_back(std::move(right));
      left = std::move(n);
    }
    return left;
  }

  std::unique_ptr<Node> AndLevel() {
    auto left = NotLevel();
    while (IsOperator(".AND.")) {
      Next();
      NeedLogical(*left, ".AND.");
      ++conditional_;
      auto right = NotLevel();
      --conditional_;
      auto n = Make(Node::Kind::And, 'L');
      n->args.push_back(std::move(left));
      n->args.push_back(std::move(right));
      left = std::move(n);
    }
    return left;
  }

  // This level is looser than the comparisons, so .NOT. A = B negates the whole comparison. After
  // a comparison operator it needs parentheses: A = .NOT. B is a syntax error, A = (.NOT. B) is
  // not.
  std::unique_ptr<Node> NotLevel() {
    if (IsOperator(".NOT.")) {
      Next();
      auto operand = NotLevel();
      NeedLogical(*operand, ".NOT.");
      auto n = Make(Node::Kind::Not, 'L');
      n->args.push_back(std::move(operand));
      return n;
    }
    return Comparison();
  }

  static bool IsComparisonOp(const Token& t) {
    static const char* kOps[] = {"=", "==", "!=", "<", "<=", ">", ">=", "$"};
    if (t.kind != Token::Kind::Operator) return false;
    return std::any_of(std::begin(kOps), std::end(kOps), [&](const char* op) { return t.text == op; });
  }

  std::unique_ptr<Node> Binary(std::string op, std::unique_ptr<Node> a, std::unique_ptr<Node> b,
                               char type) {
    auto n = Make(Node::Kind::Binary, type);
    n->op = std::move(op);
    n->args.push_back(std::move(a));
    n->args.push_back(std::move(b));
    return n;
  }

  std::unique_ptr<Node> Comparison() {
    auto left = Additive();
    while (IsComparisonOp(Peek())) {
      std::string op = Next().text;
      auto right = Additive();
      char a = left->type, b = right->type;
      if (a != 'U' && b != 'U') {
        if (a != b) WrongKind(op, a, b);
        if (op == "$" && a != 'C') WrongKind(op, a, b);
      }
      left = Binary(op, std::move(left), std::move(right), 'L');
    }
    return left;
  }

  // The kind of a + b or a - b; 'U' when one of them is not known.
  char SumKind(const std::string& op, char a, char b) {
    if (a == 'U' || b == 'U') return 'U';
    if (a == 'C' && b == 'C') return 'C';
    if (a == 'N' && b == 'N') return 'N';
    // Order matters with dates: a number can be added to a date from either side, but a number
    // minus a date is a mismatch, and two dates can be subtracted but not added.
    if (a == 'D' && b == 'N') return 'D';
    if (op == "+" && a == 'N' && b == 'D') return 'D';
    if (op == "-" && a == 'D' && b == 'D') return 'N';
    WrongKind(op, a, b);
    return 'U';
  }

  std::unique_ptr<Node> Additive() {
    auto left = Multiplicative();
    while (IsOperator("+") || IsOperator("-")) {
      std::string op = Next().text;
      auto right = Multiplicative();
      // Worked out before the operands are moved into the new node, which leaves left and right
      // empty.
      char type = SumKind(op, left->type, right->type);
      left = Binary(op, std::move(left), std::move(right), type);
    }
    return left;
  }

  void NeedNumbers(const std::string& op, const Node& a, const Node& b) {
    bool ok = (a.type == 'U' || a.type == 'N') && (b.type == 'U' || b.type == 'N');
    if (!ok) WrongKind(op, a.type, b.type);
  }

  std::unique_ptr<Node> Multiplicative() {
    auto left = Power();
    while (IsOperator("*") || IsOperator("/") || IsOperator("%")) {
      std::string op = Next().text;
      auto right = Power();
      NeedNumbers(op, *left, *right);
      left = Binary(op, std::move(left), std::move(right), 'N');
    }
    return left;
  }

  // Groups to the left and takes its operands from Unary, so 2^3^2 is built as (2^3)^2 and -2^2 as
  // (-2)^2.
  std::unique_ptr<Node> Power() {
    auto left = Unary();
    while (IsOperator("^")) {
      std::string op = Next().text;
      auto right = Unary();
      NeedNumbers(op, *left, *right);
      left = Binary(op, std::move(left), std::move(right), 'N');
    }
    return left;
  }

  std::unique_ptr<Node> Unary() {
    if (IsOperator("-") || IsOperator("+")) {
      std::string op = Next().text;
      auto operand = Unary();
      if (operand->type != 'U' && operand->type != 'N') WrongKind("unary " + op, operand->type);
      // literalDec stays as it was, so -1.50 remains one constant with two decimals. The value
      // itself is tested because a text constant can get this far inside a conditional operand,
      // and must then become a Unary node.
      if (operand->kind == Node::Kind::Literal && operand->literal.IsNumber()) {
        // A signed number as written: one constant.
        if (op == "-") operand->literal = -operand->literal.number();
        return operand;
      }
      auto n = Make(Node::Kind::Unary, 'N');
      n->op = op;
      n->args.push_back(std::move(operand));
      return n;
    }
    return Primary();
  }

  std::unique_ptr<Node> Primary() {
    const Token& t = Peek();
    switch (t.kind) {
      case Token::Kind::Number: {
        Token tok = Next();
        auto n = Make(Node::Kind::Literal, 'N');
        n->literal = Val(tok.text);
        auto dot = tok.text.find('.');
        // "1.50" has its point at offset 1 and size 4, giving 4 - 1 - 1 = 2 decimals; the value
        // alone would lose the trailing zero.
        n->literalDec = dot == std::string::npos ? 0 : static_cast<int>(tok.text.size() - dot - 1);
        return n;
      }
      case Token::Kind::String: {
        auto n = Make(Node::Kind::Literal, 'C');
        n->literal = Next().text;
        return n;
      }
      case Token::Kind::Logical: {
        auto n = Make(Node::Kind::Literal, 'L');
        n->literal = Next().logical;
        return n;
      }
      case Token::Kind::LParen: {
        Next();
        auto n = OrLevel();
        if (Peek().kind != Token::Kind::RParen) Syntax(platform::Describe(Msg::ExprExpectedParen, {Describe(Peek())}));
        Next();
        return n;
      }
      case Token::Kind::Name:
        return NameUse();
      default:
        Syntax(platform::Describe(Msg::ExprUnexpected, {Describe(t)}));
    }
  }

  std::unique_ptr<Node> NameUse() {
    std::string name = Next().text;
    if (Peek().kind == Token::Kind::LParen) return Call(name);
    if (Peek().kind == Token::Kind::Alias) {
      Next();
      // FIELD and _FIELD are accepted whatever the alias is; an empty alias leaves just these two.
      // Both sides are upper case, name from the lexer and alias_ from the constructor.
      if (name != "FIELD" && name != "_FIELD" && (alias_.empty() || name != alias_))
        Fail(kErrExpression, kSubUnknownAlias, platform::Describe(Msg::ExprForeignAlias, {name}));
      if (Peek().kind != Token::Kind::Name) Syntax(platform::Describe(Msg::ExprExpectedFieldAfterAlias));
      name = Next().text;
    }
    return FieldUse(name);
  }

  std::unique_ptr<Node> FieldUse(const std::string& name) {
    for (const auto& f : fields_) {
      if (Upper(f.name) != name) continue;
      auto n = Make(Node::Kind::Field, FieldKind(f));
      n->field = &f;
      // A name is added once, at its first use; names the caller's list already holds count as
      // present.
      if (std::find(fieldsRead_.begin(), fieldsRead_.end(), name) == fieldsRead_.end())
        fieldsRead_.push_back(name);
      return n;
    }
    Fail(kErrExpression, kSubUnknownField, platform::Describe(Msg::ExprUnknownField, {name}));
  }

  std::unique_ptr<Node> Call(const std::string& name) {
    const Function* f = FindFunction(name);
    if (!f) Fail(kErrExpression, kSubUnknownFunction, platform::Describe(Msg::ExprUnknownFunction, {name}));
    Next();  // (
    auto n = Make(Node::Kind::Call, f->result);
    n->function = f;
    const bool branches = f->branches;
    if (Peek().kind != Token::Kind::RParen) {
      while (true) {
        // The first argument is the condition and is checked as usual; the later ones may be
        // skipped. For IIF(A, B, C) the count goes up once, before B, and comes down after C.
        if (branches && n->args.size() == 1) ++conditional_;
        n->args.push_back(OrLevel());
        if (Peek().kind == Token::Kind::Comma) { Next(); continue; }
        break;
      }
    }
    // More than one argument means the count was raised above. It has to come down before the kind
    // checks below, which concern this call's own arguments.
    if (branches && n->args.size() > 1) --conditional_;
    if (Peek().kind != Token::Kind::RParen) Syntax(platform::Describe(Msg::ExprExpectedParen, {Describe(Peek())}));
    Next();
    int count = static_cast<int>(n->args.size());
    // Must come before the loop over params and before SameKind and DescendKind, which index the
    // arguments and depend on these bounds.
    if (count < f->minArgs || count > f->maxArgs)
      Fail(kErrExpression, kSubArgCount,
           platform::Describe(Msg::ExprArgCount,
                              {name,
                               f->minArgs == f->maxArgs
                                   ? std::to_string(f->minArgs)
                                   : platform::Describe(Msg::ExprArgRange,
                                                        {std::to_string(f->minArgs), std::to_string(f->maxArgs)}),
                               std::to_string(count)}));
    for (int i = 0; i < count; ++i) {
      char want = f->params[i];
      char got = n->args[i]->type;
      if (want != '*' && got != 'U' && got != want && conditional_ == 0)
        Fail(kErrType, kSubArgument,
             platform::Describe(Msg::ExprArgumentKind, {name, std::to_string(i + 1), KindName(want), KindName(got)}));
    }
    // 'S' is a code, not a kind: Make stored it as the node's type, and it is replaced here by a
    // kind taken from the arguments.
    if (f->result == 'S') n->type = SameKind(name, *n);
    if (f->result == 'U') n->type = DescendKind(*n->args[0]);
    return n;
  }

  // DESCEND: texts give texts, numbers and dates numbers, logicals logicals.
  char DescendKind(const Node& arg) {
    switch (arg.type) {
      case 'C': return 'C';
      case 'N': case 'D': return 'N';
      case 'L': return 'L';
      case 'U': return 'U';
      default: WrongKind("DESCEND", arg.type); return 'U';
    }
  }

  // IIF: the kind of its branches when they agree; MIN, MAX: that of their arguments.
  char SameKind(const std::string& name, const Node& call) {
    std::size_t first = name == "IIF" || name == "IF" ? 1 : 0;
    char a = call.args[first]->type, b = call.args[first + 1]->type;
    if (first == 0) {
      if (a != 'U' && a != 'N' && a != 'D') WrongKind(name, a, b);
      if (b != 'U' && b != 'N' && b != 'D') WrongKind(name, a, b);
      if (a != 'U' && b != 'U' && a != b) WrongKind(name, a, b);
      // Reached only inside a conditional operand, where WrongKind returned; the kind then stays
      // open.
      if (a != b && a != 'U' && b != 'U') return 'U';
      return a != 'U' ? a : b;
    }
    // Branches of different kinds are no error: the result is just not known before evaluating.
    return a == b ? a : 'U';
  }

  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  int conditional_ = 0;  // inside operands that may never be evaluated
  const std::vector<dbf::FieldDef>& fields_;
  std::string alias_;
  std::vector<std::string>& fieldsRead_;
  ParseFailure& failure_;
};

}  // namespace

char FieldKind(const dbf::FieldDef& field) {
  switch (field.type) {
    case 'N': case 'F': case 'I': case 'B': case 'Y': return 'N';
    case 'D': case 'T': return 'D';
    case 'L': return 'L';
    default: return 'C';
  }
}

// Names are added to fieldsRead without clearing it, and after a failure it may hold those met
// before the error.
std::unique_ptr<Node> Parse(std::string_view text, const std::vector<dbf::FieldDef>& fields,
                            std::string_view alias, std::vector<std::string>& fieldsRead,
                            ParseFailure& failure) {
  std::vector<Token> tokens;
  std::string error;
  std::size_t errorPos = 0;
  if (!Tokenize(text, tokens, error, errorPos)) {
    failure.genCode = kErrExpression;
    failure.subCode = kSubSyntax;
    failure.description = platform::Describe(Msg::ExprSyntaxAt, {std::to_string(errorPos + 1), error});
    return nullptr;
  }
  // The End token alone: empty or blank text gets its own message instead of a syntax error at the
  // end.
  if (tokens.size() == 1) {
    failure.genCode = kErrExpression;
    failure.subCode = kSubSyntax;
    failure.description = platform::Describe(Msg::ExprEmpty);
    return nullptr;
  }
  try {
    Parser parser(std::move(tokens), fields, alias, fieldsRead, failure);
    return parser.Whole();
  } catch (const Failed&) {
    return nullptr;
  }
}

}  // namespace platform::expr
