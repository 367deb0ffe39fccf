// The built program in a package where the user protected a file (marked it
// read-only) or another program holds one: the file is not replaced, the
// failure names it with the right system code, and a register whose index or
// archive is protected is not changed at all.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/text/cp852.h"
#include "support/hold_file.h"
#include "support/run_program.h"
#include "support/testsupport.h"
#include "tools/builder/package_builder.h"

using namespace platform::literals;

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> Snapshot(const fs::path& root, const std::vector<std::string>& names) {
  std::map<std::string, std::string> files;
  for (const auto& n : names) files[n] = testsupport::ReadFile(root / n);
  return files;
}

std::string OsLine(int code) { return platform::cp852::ToUtf8("Błąd systemu operacyjnego: "_cp) + std::to_string(code); }

struct Case {
  const char* what;
  std::vector<std::string> file;      // the file the test protects or holds, under the package
  bool hold;                          // held by another program instead of protected
  std::string named;                  // how the failure names it
  int osCode;
  std::vector<std::string> unchanged;  // files the run must leave byte for byte
};

TEST(ProtectedFiles, AreNotReplacedAndTheFailureNamesThemWithTheirCode) {
  const std::vector<std::string> salesRegister = {"firma1/v_p.dbf", "firma1/v_p.cdx"};
  const Case cases[] = {
      {"read-only register", {"firma1", "v_p.dbf"}, false, "v_p.dbf", 5, salesRegister},
      {"read-only structural index", {"firma1", "v_p.cdx"}, false, "v_p.cdx", 5, salesRegister},
      // Any file stands for the archive: it is refused before it is read.
      {"read-only archive", {"temp", "usun", "firma1_v_p.dbf"}, false, "firma1_v_p.dbf", 5, salesRegister},
      {"read-only report", {"temp", "raport.txt"}, false, "raport.txt", 5, {"temp/raport.txt"}},
      {"report held by another program", {"temp", "raport.txt"}, true, "raport.txt", 32, {"temp/raport.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    pkgbuild::Package p;
    p.companies = {pkgbuild::Generate(1, 20, 1, 2, 1)};
    pkgbuild::Build(dir.path(), p);
    fs::path file = dir.path();
    for (const auto& part : c.file) file /= part;
    if (!fs::exists(file)) {
      fs::create_directories(file.parent_path());
      testsupport::WriteFile(file, "stary");
    }
    const auto before = Snapshot(dir.path(), c.unchanged);

    std::unique_ptr<testsupport::HeldFile> held;
    if (c.hold) {
      held = std::make_unique<testsupport::HeldFile>(file);
      ASSERT_TRUE(held->Held());
    } else {
      testsupport::MarkReadOnly(file);
    }
    // The error box is closed, then the send question answered with its second button.
    auto r = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path(), "\n2\n");
    held.reset();

    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(c.named), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(OsLine(c.osCode)), std::string::npos) << r.out;
    EXPECT_EQ(Snapshot(dir.path(), c.unchanged), before);
    EXPECT_EQ(testsupport::IsReadOnly(file), !c.hold) << "the protection stays";
    const std::string log = testsupport::ReadFile(dir / "temp" / "error.log");
    EXPECT_NE(log.find(c.named), std::string::npos) << log;
  }
}

// A protected or held error log is not replaced: standard error says why
// (with the system's code), as for a log that cannot be written.
TEST(ProtectedFiles, AnErrorLogThatIsReadOnlyOrHeldGoesToStandardError) {
  for (bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "held log" : "read-only log");
    testsupport::TempDir dir;
    pkgbuild::Package p;
    p.companies = {pkgbuild::Generate(1, 20, 1, 2, 0)};
    pkgbuild::Build(dir.path(), p);
    // The failure to report: a read-only index.
    testsupport::MarkReadOnly(dir / "firma1" / "v_p.cdx");
    const auto log = dir / "temp" / "error.log";
    testsupport::WriteFile(log, "stary");
    std::unique_ptr<testsupport::HeldFile> held;
    if (hold) {
      held = std::make_unique<testsupport::HeldFile>(log);
      ASSERT_TRUE(held->Held());
    } else {
      testsupport::MarkReadOnly(log);
    }

    auto r = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path(), "\n2\n");
    held.reset();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("error.log"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(hold ? "being used by another process" : "Access is denied"), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::ReadFile(log), "stary");
    EXPECT_EQ(testsupport::IsReadOnly(log), !hold);
  }
}

}  // namespace
