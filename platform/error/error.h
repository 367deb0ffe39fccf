// Error objects, the process-wide error handler registration, and the way a
// failing platform operation hands its failure to the handler.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/value/value.h"

namespace platform {

// General error codes of the platform. 11, 71 and 78 are fixed by the system;
// the others are the platform's own.
inline constexpr int kErrArgument = 1;     // wrong argument to an operation
inline constexpr int kErrBound = 2;        // value out of range
inline constexpr int kErrNumericWidth = 3; // a number does not fit its field
inline constexpr int kErrNoAlias = 4;      // no work area under that alias
inline constexpr int kErrNoField = 5;      // the table has no such field
inline constexpr int kErrExpression = 6;   // an expression cannot be evaluated
inline constexpr int kErrType = 7;         // operand of the wrong type
inline constexpr int kErrCorrupt = 8;      // a table or index file is inconsistent
inline constexpr int kErrNoOrder = 9;      // the index holds no such order
inline constexpr int kErrZeroDiv = 11;     // division by zero
inline constexpr int kErrWrite = 20;       // a write failed
inline constexpr int kErrRead = 21;        // a read failed
inline constexpr int kErrCreate = 22;      // a file could not be created
inline constexpr int kErrClose = 23;       // a file could not be closed or replaced
inline constexpr int kErrEngine = 30;      // no such table engine
inline constexpr int kErrOpen = 71;        // a file could not be opened
inline constexpr int kErrAppendLock = 78;  // an append lock failed

// Operating-system codes in the form the system knows them (Windows numbering).
inline constexpr int kOsNone = 0;
inline constexpr int kOsFileNotFound = 2;
inline constexpr int kOsPathNotFound = 3;
inline constexpr int kOsCannotOpen = 4;
inline constexpr int kOsAccessDenied = 5;
inline constexpr int kOsInvalidHandle = 6;     // an operation on a file that is not open
inline constexpr int kOsOutOfMemory = 8;
inline constexpr int kOsWriteProtected = 19;
inline constexpr int kOsWriteFault = 29;       // an I/O error
inline constexpr int kOsReadFault = 30;
inline constexpr int kOsSharingViolation = 32;  // also a lock held elsewhere
inline constexpr int kOsLockViolation = 33;
inline constexpr int kOsNotSupported = 50;
inline constexpr int kOsFileExists = 80;
inline constexpr int kOsDiskFull = 112;
inline constexpr int kOsBadName = 123;          // a name too long or of bad syntax
inline constexpr int kOsAlreadyExists = 183;
// A host error without a counterpart above: this base plus the host's number.
inline constexpr int kOsHostCodeBase = 1000;

// The failure description handed to the error handler. Members hold values so
// that "no value" can be told from an empty text.
class ErrorObject : public Object {
 public:
  std::string ClassName() const override { return "Error"; }

  Value genCode = 0;
  Value osCode = 0;
  Value subSystem;
  Value subCode;
  Value severity = 2;
  Value description;
  Value fileName;
  Value operation;
  Value thread;
  Value canDefault = false;
  Value canRetry = false;
  Value canSubstitute = false;
  Value tries = 0;
  Value Args;
  Value cargo;
};
using ErrorPtr = std::shared_ptr<ErrorObject>;

// Builds an error object for a failure of the platform; the thread member is
// filled with the current thread's id.
ErrorPtr MakeError(int genCode, std::string subSystem, int subCode, std::string description,
                   std::string operation = {}, std::string fileName = {}, int osCode = 0);

// Subsystem of the table engine's failures; their sub-code is 1000 plus the
// general code.
inline constexpr const char* kTableEngine = "DBFDBE";
inline constexpr int kTableEngineSubCodeBase = 1000;
// A table that cannot be opened keeps the sub-code it has always been
// reported with, 1001, whatever its general code.
inline constexpr int kTableOpenSubCode = 1001;

// Builds an error object for a failure of the table engine (tables, memo
// files, archives, index files, work areas).
ErrorPtr MakeTableError(int genCode, std::string description, std::string operation = {},
                        std::string fileName = {}, int osCode = 0);

using ErrorHandler = std::function<Value(const ErrorPtr&)>;

// Registers the process-wide handler; answers the one it replaces.
ErrorHandler ErrorBlock(ErrorHandler handler);
ErrorHandler CurrentErrorBlock();
// Back to the platform's default handler (tests).
void ResetErrorBlock();

// A failing operation hands its error object here; the handler's answer is the
// operation's result. A failure raised while a handler is at work (and no
// FailuresOnStderr below is alive) is written on standard error and ends the
// process with exit status 1.
Value RaiseError(const ErrorPtr& error);

// True once a failure has ended the run: a handler was left by a break or a
// quit. Cleared with the handler registration for tests (ResetErrorBlock).
bool FailureEndedRun();

// While one is alive, failures do not go to the handler: each is written on
// standard error after `context` and answered with false, so that the
// operation takes its default and goes on. For the stretches where a failure
// must not become a report of its own: closing the tables after a failure has
// ended the run, or writing the log of the failure being reported.
class FailuresOnStderr {
 public:
  explicit FailuresOnStderr(std::string context);
  ~FailuresOnStderr();
  FailuresOnStderr(const FailuresOnStderr&) = delete;
  FailuresOnStderr& operator=(const FailuresOnStderr&) = delete;
  const std::string& Context() const;

 private:
  std::string context_;
  FailuresOnStderr* outer_;
};

// The platform's notes on standard error (the failures above that do not go
// to a handler). While a full-screen console holds the terminal they would be
// drawn over and go with its screen, so it holds them back and has them
// written when it gives the terminal back.
void HoldStderrNotes(bool hold);
// Writes a note of the platform's own on standard error (held like the
// notes above while the console holds the terminal).
void StderrNote(const std::string& cp852text);
// What gives the terminal back at once before the process ends without
// unwinding (the nested failure above); null: nothing to give back.
void SetEmergencyRelease(void (*release)());

// Break (value): unwinds to the outermost routine, which ends the program with
// exit status 1.
struct BreakException {
  Value value;
};
[[noreturn]] void Break(Value value);

// Quit: ends the program with the status set by ErrorLevel. It unwinds to the
// program's entry (so that open tables are closed) and is caught only there.
struct QuitException {
  int status;
};
[[noreturn]] void Quit();
void ErrorLevel(int status);
int ErrorLevel();

// The operating system's message text for a code of the OsCode numbering.
std::string DosErrorMessage(int osCode);
// Maps an errno value to the OsCode numbering.
int OsCodeFromErrno(int err);

}  // namespace platform
