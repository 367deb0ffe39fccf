// A table held for exclusive use by another process: that process's handle
// shares nothing, so this one's open fails at once with the sharing violation
// (32), which the error handler may answer quietly. The other process is this
// test program started again in the holder's part (below), chosen by two
// environment variables.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "../helpers/dbf_capture.h"
#include "platform/dbf/table.h"
#include "platform/error/error.h"
#include "support/run_program.h"
#include "support/testsupport.h"

namespace {

constexpr wchar_t kHoldVar[] = L"WIRDAN_TEST_HOLD_TABLE";
constexpr wchar_t kReleaseVar[] = L"WIRDAN_TEST_RELEASE_FILE";

std::wstring Env(const wchar_t* name) {
  wchar_t buf[1024];
  DWORD n = GetEnvironmentVariableW(name, buf, 1024);
  return n > 0 && n < 1024 ? std::wstring(buf, n) : std::wstring{};
}

// The holder: opens the table for exclusive use, says so, and keeps it until
// the release file appears (or a minute has passed).
struct Holder {
  Holder() {
    const std::wstring table = Env(kHoldVar), release = Env(kReleaseVar);
    if (table.empty() || release.empty()) return;
    auto t = platform::dbf::Table::Open(std::filesystem::path(table).string(), true);
    std::fputs(t ? "held;" : "not held;", stdout);
    std::fflush(stdout);
    for (int i = 0; i < 6000 && GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
    t.reset();
    ExitProcess(0);
  }
} holder;

TEST(HeldTable, AnotherProcessesExclusiveOpenMakesOursFailWithCode32) {
  testsupport::ResetPlatform();
  testsupport::TempDir dir;
  const auto table = testsupport::CopyFixture("harbour/ntx/v_p.dbf", dir.path());
  const auto release = dir / "release";
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  SetEnvironmentVariableW(kHoldVar, table.wstring().c_str());
  SetEnvironmentVariableW(kReleaseVar, release.wstring().c_str());

  bool checked = false;
  auto r = testsupport::RunProgram(self, dir.path(), "", {}, 60, [&](int, const std::string& out) {
    if (checked || out.rfind("held;", 0) != 0) return;
    checked = true;
    for (bool exclusive : {true, false}) {
      SCOPED_TRACE(exclusive ? "exclusive open" : "shared open");
      dbftest::CaptureErrors errors;
      EXPECT_EQ(platform::dbf::Table::Open(table.string(), exclusive), nullptr);
      ASSERT_EQ(errors.errors.size(), 1u);
      EXPECT_EQ(errors.GenCode(), platform::kErrOpen);
      EXPECT_EQ(errors.OsCode(), platform::kOsSharingViolation);
      EXPECT_TRUE(errors.errors[0]->canDefault.logical());
    }
    testsupport::WriteFile(release, "");
  });
  SetEnvironmentVariableW(kHoldVar, nullptr);
  SetEnvironmentVariableW(kReleaseVar, nullptr);
  EXPECT_EQ(r.out, "held;");
  EXPECT_TRUE(checked);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(platform::dbf::Table::Open(table.string(), true), nullptr) << "free once the holder has ended";
}

}  // namespace
