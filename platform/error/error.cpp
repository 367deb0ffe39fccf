/*
 * Carries a failure from the operation that met it to whatever must deal with it, and supplies the
 * exceptions that end a run. RaiseError tries three routes in order: a living FailuresOnStderr, an
 * immediate process exit when a handler is already at work, and otherwise the registered handler,
 * whose answer goes back to the operation. Text for standard error passes through WriteStderr,
 * which converts it and either writes it or holds it until HoldStderrNotes(false). The
 * registration, nesting count, exit status and held notes are process-wide, not per thread.
 */
#include "platform/error/error.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/text/cp852.h"
#include "platform/thread/thread.h"

namespace platform {

namespace {
int exit_status = 0;
int handler_depth = 0;
bool failure_ended_run = false;
// The innermost living FailuresOnStderr, or null.
FailuresOnStderr* on_stderr = nullptr;
// Notes kept while the console holds the terminal.
bool hold_notes = false;
// Already converted to UTF-8, so HoldStderrNotes can write the bytes as they are.
std::string held_notes;
void (*emergency_release)() = nullptr;

void WriteStderr(const std::string& cp852text) {
  std::string s = cp852::ToUtf8(cp852text);
  if (hold_notes) {
    held_notes += s;
    return;
  }
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fflush(stderr);
}

// The members are Values that may hold nothing, so type or emptiness is tested before the optional
// ones are read.
std::string Describe(const ErrorObject& e) {
  std::string s = "error";
  if (e.subSystem.IsText()) s += " " + e.subSystem.text();
  if (e.subCode.IsNumber()) s += "/" + NumberToText(e.subCode.number());
  if (e.genCode.IsNumber()) s += " (" + NumberToText(e.genCode.number()) + ")";
  if (e.description.IsText() && !e.description.text().empty()) s += ": " + e.description.text();
  if (!e.operation.Empty()) s += "; operation " + e.operation.text();
  if (!e.fileName.Empty()) s += "; file " + e.fileName.text();
  if (!e.osCode.Empty()) s += "; OS code " + NumberToText(e.osCode.number()) + " " +
                              DosErrorMessage(static_cast<int>(e.osCode.number()));
  return s + "\n";
}

// Answers false, without output, for an open refused by a sharing violation (codes 71 and 32) if
// canDefault is set. MakeError leaves canDefault false, so the caller must set it to get this.
Value DefaultHandler(const ErrorPtr& e) {
  if (e->genCode.number() == kErrOpen && e->osCode.number() == kOsSharingViolation &&
      e->canDefault.logical())
    return false;
  WriteStderr(Describe(*e));
  // Must come before Quit, which copies the status into the exception as it throws.
  ErrorLevel(1);
  Quit();
}

ErrorHandler& Current() {
  static ErrorHandler h = DefaultHandler;
  return h;
}
}  // namespace

ErrorPtr MakeError(int genCode, std::string subSystem, int subCode, std::string description,
                   std::string operation, std::string fileName, int osCode) {
  auto e = std::make_shared<ErrorObject>();
  e->genCode = genCode;
  e->subSystem = std::move(subSystem);
  e->subCode = subCode;
  e->description = std::move(description);
  e->operation = std::move(operation);
  e->fileName = std::move(fileName);
  e->osCode = osCode;
  e->thread = CurrentThreadId();
  e->Args = List{};
  return e;
}

// General code 71 gives sub-code 1071; kTableOpenSubCode is not applied here.
ErrorPtr MakeTableError(int genCode, std::string description, std::string operation, std::string fileName,
                        int osCode) {
  return MakeError(genCode, kTableEngine, kTableEngineSubCodeBase + genCode, std::move(description),
                   std::move(operation), std::move(fileName), osCode);
}

ErrorHandler ErrorBlock(ErrorHandler handler) {
  ErrorHandler old = std::move(Current());
  Current() = std::move(handler);
  return old;
}
ErrorHandler CurrentErrorBlock() { return Current(); }
void ResetErrorBlock() {
  Current() = DefaultHandler;
  failure_ended_run = false;
}

bool FailureEndedRun() { return failure_ended_run; }

// outer_ keeps the previous innermost object, so these objects must be destroyed in reverse order
// of creation, as locals are.
FailuresOnStderr::FailuresOnStderr(std::string context) : context_(std::move(context)), outer_(on_stderr) {
  on_stderr = this;
}
FailuresOnStderr::~FailuresOnStderr() { on_stderr = outer_; }

const std::string& FailuresOnStderr::Context() const { return context_; }

Value RaiseError(const ErrorPtr& error) {
  // Tested before handler_depth, so a failure met while the handler writes its log can be answered
  // with false instead of ending the process.
  if (on_stderr) {
    WriteStderr(on_stderr->Context() + ": " + Describe(*error));
    return Value(false);
  }
  if (handler_depth > 0) {
    // A failure while the handler is at work: never hand it back again.
    WriteStderr("nested failure while handling an error: " + Describe(*error));
    // std::_Exit runs no destructors and need not flush streams, so buffered output, the terminal
    // and the held notes are dealt with by hand. The terminal goes back first, or the notes would
    // be lost with the console's screen.
    std::fflush(stdout);
    if (emergency_release) emergency_release();
    HoldStderrNotes(false);
    std::_Exit(1);
  }
  // A copy, because the handler may itself call ErrorBlock and replace the registered one while it
  // runs.
  ErrorHandler handler = Current();
  ++handler_depth;
  // Lowers the count on return and on throw alike; otherwise the next failure would count as
  // nested.
  struct Leave {
    ~Leave() { --handler_depth; }
  } leave;
  try {
    return handler(error);
  } catch (...) {
    // Set for whatever exception leaves the handler, which then travels on unchanged.
    failure_ended_run = true;
    throw;
  }
}

void StderrNote(const std::string& cp852text) { WriteStderr(cp852text); }

void HoldStderrNotes(bool hold) {
  hold_notes = hold;
  if (hold || held_notes.empty()) return;
  std::fwrite(held_notes.data(), 1, held_notes.size(), stderr);
  std::fflush(stderr);
  held_notes.clear();
}

void SetEmergencyRelease(void (*release)()) { emergency_release = release; }

void Break(Value value) { throw BreakException{std::move(value)}; }
void Quit() { throw QuitException{exit_status}; }
void ErrorLevel(int status) { exit_status = status; }
int ErrorLevel() { return exit_status; }

std::string DosErrorMessage(int osCode) {
  switch (osCode) {
    case kOsNone: return "The operation completed successfully.";
    case kOsFileNotFound: return "The system cannot find the file specified.";
    case kOsPathNotFound: return "The system cannot find the path specified.";
    case kOsCannotOpen: return "The system cannot open the file.";
    case kOsAccessDenied: return "Access is denied.";
    case kOsInvalidHandle: return "The handle is invalid.";
    case kOsOutOfMemory: return "Not enough memory resources are available to process this command.";
    case kOsWriteProtected: return "The media is write protected.";
    case kOsWriteFault: return "The system cannot write to the specified device.";
    case kOsReadFault: return "The system cannot read from the specified device.";
    case kOsSharingViolation:
      return "The process cannot access the file because it is being used by another process.";
    case kOsLockViolation: return "The process cannot access the file because another process has locked a portion of the file.";
    case kOsNotSupported: return "The request is not supported.";
    case kOsFileExists: return "The file exists.";
    case kOsDiskFull: return "There is not enough space on the disk.";
    case kOsBadName: return "The filename, directory name, or volume label syntax is incorrect.";
    case kOsAlreadyExists: return "Cannot create a file when that file already exists.";
    default: return "Unknown operating system error " + std::to_string(osCode) + ".";
  }
}

// A number with no case stays recognisable above kOsHostCodeBase: an unmapped 24 becomes 1024,
// which DosErrorMessage reports as unknown error 1024.
int OsCodeFromErrno(int err) {
  switch (err) {
    case 0: return kOsNone;
    case ENOENT: return kOsFileNotFound;
    case ENOTDIR: return kOsPathNotFound;
    case EACCES: case EPERM: case EROFS: return kOsAccessDenied;
    case EWOULDBLOCK: return kOsSharingViolation;
    case ENOSPC: return kOsDiskFull;
    case EEXIST: return kOsFileExists;
    case ENAMETOOLONG: return kOsBadName;
    case ENOMEM: return kOsOutOfMemory;
    case EIO: return kOsWriteFault;
    case EOPNOTSUPP: case ENOSYS: return kOsNotSupported;
#if ENOTSUP != EOPNOTSUPP
    // Compiled only where the two macros differ, since equal case labels do not compile.
    case ENOTSUP: return kOsNotSupported;
#endif
    default: return kOsHostCodeBase + err;
  }
}

}  // namespace platform
