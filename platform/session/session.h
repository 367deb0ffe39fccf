// Database sessions and the platform's registry of named functions.
//
// The DBF engines work without a session, so by default there is no current
// session and no session class; a database layer that has them (and tests)
// installs them here.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.h"

namespace platform {

// A database session with its last error (0: none) and its message.
class DatabaseSession : public Object {
 public:
  std::string ClassName() const override { return "DacSession"; }
  virtual double getLastError() const = 0;
  virtual std::string getLastMessage() const = 0;
};
using SessionPtr = std::shared_ptr<DatabaseSession>;

// The session class object that the expression "DacSession()" yields.
class SessionClass : public Object {
 public:
  std::string ClassName() const override { return "DacSession"; }
  // The class's default session, or null.
  virtual SessionPtr getDefault() const = 0;
};

// The current database session, or null.
SessionPtr DbSession();
// Makes `session` the current one (null: none); answers the previous one.
SessionPtr DbSession(SessionPtr session);

// Kinds of named functions, as IsFunction asks for them.
inline constexpr int kFunctionAny = 0;
inline constexpr int kFunctionClass = 67;     // a class function: answers the class object
inline constexpr int kFunctionRoutine = 70;   // an ordinary function

using NamedFunction = std::function<Value(std::vector<Value>& args)>;

// Offers a function under a name (names are not case-sensitive); a function
// registered before under the same name is replaced.
void RegisterFunction(std::string_view name, int kind, NamedFunction fn);
void UnregisterFunction(std::string_view name);
// True when a function of that name is offered and is of that kind
// (kFunctionAny: of any kind).
bool IsFunction(std::string_view name, int kind = kFunctionAny);

// Evaluates a call of a named function without arguments written as text,
// "Name()" (blanks allowed around the name and inside the brackets). Anything
// else, or an unknown name, is a failure handed to the error handler
// (general code 6), whose answer is the result.
Value EvalCall(std::string_view expression);

// Forgets the current session and every registered function (tests).
void ResetSessionsForTests();

}  // namespace platform
