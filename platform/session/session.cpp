/*
 * Keeps the current database session and a table of named functions in one process-wide state, and
 * evaluates calls written as text against that table. Storing, removing and finding a function go
 * through the same key, so they agree on letter case and outer blanks. EvalCall takes the name out
 * of the text, finds its entry and runs it with an empty argument list, or raises an error and
 * returns what that yields.
 */
#include "platform/session/session.h"

#include <map>

#include "platform/error/error.h"
#include "platform/error/messages.h"

namespace platform {

namespace {

struct Registered {
  int kind;
  NamedFunction fn;
};

struct State {
  SessionPtr current;
  std::map<std::string, Registered> functions;
};

// Built on first use, so that code running during static initialisation can already register
// functions.
State& S() {
  static State s;
  return s;
}

std::string Key(std::string_view name) { return Upper(AllTrim(name)); }

bool IsNameChar(char c, bool first) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') return true;
  return !first && c >= '0' && c <= '9';
}

// The name of "Name()" or an empty text when the expression is not of that form.
std::string CalledName(std::string_view expr) {
  // " Foo ( ) " gives "Foo", while "Foo", "Foo(1)" and "2x()" give an empty text.
  std::string s = AllTrim(expr);
  std::size_t i = 0;
  while (i < s.size() && IsNameChar(s[i], i == 0)) ++i;
  if (i == 0) return {};
  std::string name = s.substr(0, i);
  std::string rest = AllTrim(std::string_view(s).substr(i));
  // The size test keeps a lone "(" or ")" from being taken further.
  if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')') return {};
  if (!AllTrim(std::string_view(rest).substr(1, rest.size() - 2)).empty()) return {};
  return name;
}

}  // namespace

SessionPtr DbSession() { return S().current; }

SessionPtr DbSession(SessionPtr session) {
  SessionPtr old = std::move(S().current);
  S().current = std::move(session);
  return old;
}

void RegisterFunction(std::string_view name, int kind, NamedFunction fn) {
  S().functions[Key(name)] = Registered{kind, std::move(fn)};
}

void UnregisterFunction(std::string_view name) { S().functions.erase(Key(name)); }

bool IsFunction(std::string_view name, int kind) {
  auto it = S().functions.find(Key(name));
  if (it == S().functions.end()) return false;
  return kind == kFunctionAny || it->second.kind == kind;
}

Value EvalCall(std::string_view expression) {
  std::string name = CalledName(expression);
  // An empty name goes straight to the end iterator, so that malformed text and an unknown name
  // share the error branch and differ only in the message.
  auto it = name.empty() ? S().functions.end() : S().functions.find(Key(name));
  if (it == S().functions.end()) {
    auto e = MakeError(kErrExpression, "BASE", 1449,
                       Describe(name.empty() ? Msg::SyntaxError : Msg::UndefinedFunction), "&");
    e->Args = List{Value(std::string(expression))};
    return RaiseError(e);
  }
  NamedFunction fn = it->second.fn;  // the function may change the registry
  std::vector<Value> args;
  return fn(args);
}

void ResetSessionsForTests() { S() = State{}; }

}  // namespace platform
