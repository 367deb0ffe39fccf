// Opening a table that another process holds, and the other reasons an open
// fails.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "helpers/dbf_capture.h"
#include "helpers/dbf_child.h"
#include "platform/dbf/table.h"
#include "platform/error/error.h"
#include "support/testsupport.h"

namespace {

using platform::dbf::Table;

class DbfLock : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    path = testsupport::CopyFixture("harbour/ntx/v_p.dbf", dir.path()).string();
  }
  testsupport::TempDir dir;
  std::string path;
};

// Opens the table in the child and keeps it open until the child ends.
std::unique_ptr<Table>& HeldTable() {
  static std::unique_ptr<Table> held;
  return held;
}
int HoldTable(const std::string& path, bool exclusive) {
  HeldTable() = Table::Open(path, exclusive);
  return HeldTable() ? 0 : 1;
}
// Where a thread stands in for the other process, the table it holds is
// closed when it has ended, as the process's end would close it.
void Ended() { HeldTable().reset(); }

TEST_F(DbfLock, TableHeldByAnotherProcessIsASharingViolationTheHandlerMayDefault) {
#ifdef _WIN32
  // Nobody may read a table held for exclusive use here, the test neither.
  const std::string before = testsupport::ReadFile(path);
#endif
  dbftest::Child holder([&] { return HoldTable(path, true); });
  ASSERT_TRUE(holder.Ready());
#ifndef _WIN32
  const std::string before = testsupport::ReadFile(path);
#endif
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive open" : "shared open");
    dbftest::CaptureErrors errors;
    EXPECT_EQ(Table::Open(path, exclusive), nullptr);
    ASSERT_EQ(errors.errors.size(), 1u);
    const auto& e = *errors.errors[0];
    EXPECT_EQ(e.genCode.number(), platform::kErrOpen);
    EXPECT_EQ(e.osCode.number(), platform::kOsSharingViolation);
    EXPECT_TRUE(e.canDefault.logical());
    EXPECT_EQ(e.fileName.text(), path);
  }
  // The platform's own handler answers such a failure with false too.
  platform::ResetErrorBlock();
  EXPECT_EQ(Table::Open(path, true), nullptr);
  EXPECT_EQ(holder.Wait(), 0);
  Ended();
  EXPECT_EQ(testsupport::ReadFile(path), before);

  auto t = Table::Open(path, true);
  EXPECT_NE(t, nullptr) << "the table is free once the other process has ended";
}

TEST_F(DbfLock, SharedOpensShareButKeepExclusiveUseOut) {
  dbftest::Child reader([&] { return HoldTable(path, false); });
  ASSERT_TRUE(reader.Ready());
  dbftest::CaptureErrors errors;
  auto shared = Table::Open(path, false);
  EXPECT_NE(shared, nullptr);
  EXPECT_EQ(Table::Open(path, true), nullptr);
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.OsCode(), platform::kOsSharingViolation);
  EXPECT_EQ(reader.Wait(), 0);
  Ended();
}

TEST_F(DbfLock, MissingOrForbiddenFileIsReportedWithItsOwnCodeAndNotDefaulted) {
  {
    dbftest::CaptureErrors errors;
    EXPECT_EQ(Table::Open((dir.path() / "brak.dbf").string(), true), nullptr);
    EXPECT_EQ(Table::Open((dir.path() / "brak" / "v_p.dbf").string(), true), nullptr);
    ASSERT_EQ(errors.errors.size(), 2u);
    for (const auto& e : errors.errors) {
      EXPECT_EQ(e->genCode.number(), platform::kErrOpen);
      EXPECT_FALSE(e->canDefault.logical());
    }
    EXPECT_EQ(errors.errors[0]->osCode.number(), platform::kOsFileNotFound);
#ifdef _WIN32
    // Windows tells a missing folder from a missing file.
    EXPECT_EQ(errors.errors[1]->osCode.number(), platform::kOsPathNotFound);
#else
    EXPECT_EQ(errors.errors[1]->osCode.number(), platform::kOsFileNotFound);
#endif
  }
#ifndef _WIN32
  // No permission. The superuser may open anything, so the check then runs
  // in a child that has given up its rights.
  ::chmod(path.c_str(), 0);
  dbftest::Child probe(
      [&] {
        if (::geteuid() == 0 && ::setuid(65534) != 0) return 10;
        dbftest::CaptureErrors errors;
        if (Table::Open(path, true) != nullptr) return 11;
        if (errors.errors.size() != 1) return 12;
        if (errors.GenCode() != platform::kErrOpen) return 13;
        if (errors.OsCode() != platform::kOsAccessDenied) return 14;
        if (errors.errors[0]->canDefault.logical()) return 15;
        return 0;
      },
      false);
  EXPECT_EQ(probe.Wait(), 0);
#endif
}

}  // namespace
