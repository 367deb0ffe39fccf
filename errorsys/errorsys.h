// Error handling: the one process-wide handler of run-time failures, the text
// of its message box, the error log with its e-mail report, and line splitting.
#pragma once

#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/value/value.h"

// Registers the handler entry as the process-wide error handler; whatever was
// registered before is dropped.
void errorsys();

namespace errorhandling {

// Decides what becomes of a failure: answers 0 or false for the three quiet
// kinds, otherwise reports it and abandons the run (break with the error
// object, or without an application window exit status 1 and quit).
platform::Value standardeh(const platform::ErrorPtr& oError);

// What the handler's box shows for a failure: the message text and, when the
// failure has an operating-system code, its lines.
std::string FailureText(const platform::ErrorPtr& oError);

// The text of the error message box: labelled lines joined by ";".
std::string ErrorMessage(const platform::ErrorPtr& oError);

// Writes ".\temp\error.log" for the failure and, when the user agrees, mails
// it to the support address. Levels 0 to nStackStart of the call stack are
// left out of the report.
void ErrorLog(const platform::ErrorPtr& oError, int nStackStart);

// Word-wraps cMessage to nMaxCol characters; the lines, without trailing
// blanks, joined by ";".
std::string LineSplit(std::string_view cMessage, int nMaxCol);

}  // namespace errorhandling
