/*
 * Gathers report lines and writes them in blocks to standard output, or passes them as UTF-8 to a
 * stream when one is set. Failures bypass the gathering.
 */
#include "repair/check_output.h"

#include <ostream>

#include "platform/console/standard_text.h"
#include "platform/text/cp852.h"

namespace repair {

namespace {
// How much report text is kept before it is written.
constexpr std::size_t kBlock = 64 * 1024;
}  // namespace

using platform::console::StandardStream;
using platform::console::WriteStandardText;

CheckOutput::~CheckOutput() { Flush(); }

void CheckOutput::Line(std::string_view cp852) {
  if (out_) {
    *out_ << platform::cp852::ToUtf8(cp852) << '\n';
    return;
  }
  pending_.append(cp852);
  pending_ += '\n';
  // Tested after the append, so 65530 bytes kept plus a 10-byte line go out together as 65541.
  if (pending_.size() >= kBlock) Flush();
}

void CheckOutput::Failure(std::string_view cp852) {
  // Lines gathered earlier must come out before the failure.
  Flush();
  if (err_) {
    *err_ << platform::cp852::ToUtf8(cp852);
    err_->flush();
    return;
  }
  WriteStandardText(StandardStream::Error, cp852);
}

void CheckOutput::Flush() {
  if (out_) {
    out_->flush();
    return;
  }
  if (pending_.empty()) return;
  WriteStandardText(StandardStream::Output, pending_);
  pending_.clear();
}

}  // namespace repair
