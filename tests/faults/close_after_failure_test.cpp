// A run that a failure has ended still closes its tables, and closing them can
// fail again (a share that stays unwritable). The harness runs the program's
// own end of a run: the second failure is written on standard error only; the
// first one keeps its box and its place in the error log.
#include <gtest/gtest.h>

#include <algorithm>

#include "faults/fault_run.h"
#include "support/testsupport.h"

namespace {

namespace stdfs = std::filesystem;

bool IsLogWrite(const faulttest::Event& e) {
  return e.op == faulttest::Op::Rename && e.path.rfind("temp/error.log.", 0) == 0;
}

TEST(CloseAfterFailure, IsWrittenOnStandardErrorOnly) {
  testsupport::TempDir dir;
  const stdfs::path root = dir / "pkg";
  pkgbuild::Build(root, faultrun::WalkPackage());

  // The eighth write of the run goes to a table of the first company, while
  // the pass over it has changes pending; from there on no write in that
  // folder gets through.
  faulttest::Plan plan;
  plan.action = faulttest::Plan::Action::Fail;
  plan.kind = faulttest::Op::Write;
  plan.at = 8;
  plan.osCode = 28;  // no space left on the device
  plan.sticks = true;
  const faultrun::ChildRun run = faultrun::RunInChild(root, plan);

  ASSERT_TRUE(run.faulted);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.standardError.find("closing the tables after the reported failure: "), std::string::npos)
      << run.standardError;
  EXPECT_NE(run.standardError.find("firma1\\"), std::string::npos) << run.standardError;
  // The log was written once, for the failure that ended the run.
  EXPECT_EQ(std::count_if(run.changesAfterFault.begin(), run.changesAfterFault.end(), IsLogWrite), 1);
  const std::string log = testsupport::ReadFile(root / "temp" / "error.log");
  EXPECT_NE(log.find("\r\nfilename          : .\\firma1\\"), std::string::npos) << log;
}

}  // namespace
