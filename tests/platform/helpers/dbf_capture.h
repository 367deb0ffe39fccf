// An error handler for tests: keeps every error object it is given and
// answers false.
#pragma once

#include <string>
#include <vector>

#include "platform/error/error.h"
#include "platform/text/cp852.h"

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
  // The description in UTF-8, as a test writes the Polish it expects.
  std::string Description(std::size_t i = 0) const { return platform::cp852::ToUtf8(errors.at(i)->description.text()); }

  std::vector<platform::ErrorPtr> errors;

 private:
  platform::ErrorHandler old_;
};

}  // namespace dbftest
