// How the check meets failures. It writes nothing, so a failure is neither
// shown in a box nor logged nor mailed: its description, the text the run's
// handler would show, goes to standard error line by line and the check ends
// with exit status 1. Around the reads whose failure is a finding of the
// check (a damaged table, a field a package lacks) the failure is kept
// instead, and the read answers its default.
#pragma once

#include <string>

#include "platform/error/error.h"
#include "repair/check_output.h"

namespace repair {

class CheckFailures {
 public:
  // Registers the check's handler until destruction (the previous one is
  // registered again then).
  explicit CheckFailures(CheckOutput& output);
  ~CheckFailures();
  CheckFailures(const CheckFailures&) = delete;
  CheckFailures& operator=(const CheckFailures&) = delete;

 private:
  platform::ErrorHandler previous_;
};

// While one is alive, failures are kept, not reported: the first one's text
// is what Text() answers (empty when none came).
class KeptFailure {
 public:
  KeptFailure();
  ~KeptFailure();
  KeptFailure(const KeptFailure&) = delete;
  KeptFailure& operator=(const KeptFailure&) = delete;
  bool Failed() const { return !text_.empty(); }
  // The failure as the run's handler would describe it, its lines joined by
  // "; ".
  const std::string& Text() const { return text_; }

 private:
  friend class CheckFailures;
  std::string text_;
  KeptFailure* outer_;
};

}  // namespace repair
