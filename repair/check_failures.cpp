/*
 * Registers an error handler that sorts failures three ways: a division by zero is answered with
 * 0, a failure inside a KeptFailure scope is stored there, and any other is written out and breaks
 * off the work.
 */
#include "repair/check_failures.h"

#include "errorsys/errorsys.h"
#include "platform/text/cp852.h"

namespace repair {

namespace {
// The innermost live KeptFailure, null when there is none; each restores its outer one, so they
// must end in reverse order.
KeptFailure* keeping = nullptr;

bool IsNumber(const platform::Value& v, double n) { return v.IsNumber() && v.number() == n; }

// The handler's text, each ";" a line break.
std::string Lines(const platform::ErrorPtr& e, std::string_view separator) {
  std::string text = errorhandling::FailureText(e);
  std::string out;
  for (char c : text) {
    if (c == ';') out += separator;
    else out += c;
  }
  return out;
}
}  // namespace

CheckFailures::CheckFailures(CheckOutput& output)
    : previous_(platform::ErrorBlock([&output](const platform::ErrorPtr& e) -> platform::Value {
        // The run's handler answers a division by zero quietly too.
        if (IsNumber(e->genCode, platform::kErrZeroDiv)) return platform::Value(0);
        if (keeping) {
          if (keeping->text_.empty()) keeping->text_ = Lines(e, "; ");
          return platform::Value(false);
        }
        output.Failure(Lines(e, "\n") + "\n");
        // Break leaves the failed operation, so no default is answered here.
        platform::Break(platform::Value(std::shared_ptr<platform::Object>(e)));
      })) {}

CheckFailures::~CheckFailures() { platform::ErrorBlock(previous_); }

KeptFailure::KeptFailure() : outer_(keeping) { keeping = this; }
KeptFailure::~KeptFailure() { keeping = outer_; }

}  // namespace repair
