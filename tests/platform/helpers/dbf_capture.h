// An error handler for tests: keeps every error object it is given and
// answers false.
#pragma once

#include <vector>

#include "platform/error/error.h"

namespace dbftest {

class CaptureErrors {
 public:
  CaptureErrors() {
    old_ = platform::ErrorBlock([this](const platform::ErrorPtr& e) {
      errors.push_back(e);
      return platform::Value(false);
    });
  }
  ~CaptureErrors() { platform::ErrorBlock(old_); }
  CaptureErrors(const CaptureErrors&) = delete;
  CaptureErrors& operator=(const CaptureErrors&) = delete;

  int GenCode(std::size_t i = 0) const { return static_cast<int>(errors.at(i)->genCode.number()); }
  int OsCode(std::size_t i = 0) const { return static_cast<int>(errors.at(i)->osCode.number()); }

  std::vector<platform::ErrorPtr> errors;

 private:
  platform::ErrorHandler old_;
};

}  // namespace dbftest
