// The built program run in generated packages, as a user starts it.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/text/cp852.h"
#include "support/run_program.h"
#include "support/testsupport.h"
#include "tools/builder/package_builder.h"

using namespace platform::literals;

namespace {

std::string Utf8(std::string_view cp852) { return platform::cp852::ToUtf8(cp852); }

std::map<std::string, std::string> Snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[std::filesystem::relative(e.path(), root).string()] = testsupport::ReadFile(e.path());
  return files;
}

TEST(Program, RepairsAPackageAndReportsIt) {
  testsupport::TempDir dir;
  pkgbuild::Package p;
  p.companies = {pkgbuild::Generate(1, 50, 2, 2, 1), pkgbuild::Generate(2, 50, 0, 2, 1)};
  pkgbuild::Build(dir.path(), p);

  auto r = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(Utf8(" - Firma nr:  1: (S) usunięto rekordów-4 (Z) usunięto rekordów-4"_cp)), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" - Firma nr:  2: (S) OK (Z) OK"), std::string::npos) << r.out;
  // The boxes: the list, then where it is kept.
  EXPECT_NE(r.out.find("Lista firm w temp\\raport.txt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("UWAGA! Lista porpawionych firm w pliku"), std::string::npos) << r.out;
  EXPECT_EQ(testsupport::ReadFile(dir / "temp" / "raport.txt"),
            std::string("Firma1 (S) usunietych rekordów (4) \r\nFirma1 (Z) usunietych rekordów (4) \r\n"_cp));
  EXPECT_FALSE(std::filesystem::exists(dir / "temp" / "error.log"));
}

TEST(Program, StopsWhenTheBaseTableIsHeldByAnotherProgram) {
  testsupport::TempDir dir;
  pkgbuild::Package p;
  p.companies = {pkgbuild::Generate(1, 20, 1, 2, 0)};
  pkgbuild::Build(dir.path(), p);
  auto before = Snapshot(dir.path());

  int fd = open((dir / "baza.dbf").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  auto r = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path(), "\n");
  close(fd);

  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.out.find(Utf8("Ktoś pracuje w programie!!!!. Naciśnij jakis klawisz"_cp)), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Firma nr"), std::string::npos);
  EXPECT_EQ(Snapshot(dir.path()), before) << "nothing is written anywhere";
}

TEST(Program, AMissingBaseTableIsAReportedFailure) {
  testsupport::TempDir dir;
  auto r = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("baza.dbf"), std::string::npos) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("Ktoś"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "temp" / "raport.txt"));
}

}  // namespace
