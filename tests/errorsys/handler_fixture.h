// What the error-handling tests share: a fresh platform in a temporary working
// folder with the handler registered, a way to raise a failure the way a
// platform operation does, and a loopback mail server.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "errorsys/errorsys.h"
#include "platform/callstack/callstack.h"
#include "platform/console/console.h"
#include "platform/console/dialogs.h"
#include "platform/error/error.h"
#include "platform/session/session.h"
#include "platform/settings/settings.h"
#include "support/smtp_sink.h"
#include "support/testsupport.h"

namespace errortest {

// Stands for the console window that the window set-up registers.
struct TestWindow : platform::Object {
  std::string ClassName() const override { return "TestWindow"; }
};

// How a raised failure ended.
struct Outcome {
  enum Kind { Answered, Broke, Quit } kind = Answered;
  platform::Value answer;  // Answered
  platform::Value broke;   // Broke: the value the break carried
  int status = -1;         // Quit
};

// Raises the failure as a platform operation does: records the caller's line
// in the innermost routine's frame, then hands the error to the handler.
Outcome Raise(const platform::ErrorPtr& e, platform::Here here = {});

class HandlerTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void WithWindow() { platform::SetAppWindow(std::make_shared<TestWindow>()); }
  std::filesystem::path LogPath() const { return dir_ / "temp" / "error.log"; }
  bool LogWritten() const { return std::filesystem::exists(LogPath()); }
  std::string Log() const { return testsupport::ReadFile(LogPath()); }
  const std::filesystem::path& Dir() const { return dir_.path(); }

 private:
  testsupport::TempDir dir_;
  std::optional<testsupport::ChangeDir> cd_;
};

// The loopback mail server and the mail settings file (tests/support).
using testsupport::SmtpSink;
using testsupport::WriteMailSettings;

}  // namespace errortest
