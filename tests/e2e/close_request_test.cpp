#ifndef _WIN32
// Closing the window during a real run: the built program is sent a terminate
// signal, and later a hang-up, while it works through a generated package. Each
// request is refused with the close guard's message, and the run goes on to its
// end as if nothing had happened.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>

#include "platform/dbf/table.h"
#include "platform/text/cp852.h"
#include "support/run_program.h"
#include "support/testsupport.h"
#include "tools/builder/package_builder.h"

using namespace platform::literals;

namespace {

std::string Utf8(std::string_view cp852) { return platform::cp852::ToUtf8(cp852); }

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

std::string ProgressLine(int company) {
  std::string n = std::to_string(company);
  return " - Firma nr:" + std::string(3 - n.size(), ' ') + n + ":";
}

struct RegisterState {
  std::size_t records = 0;
  std::size_t deleted = 0;
  std::size_t distinctKeys = 0;  // of the records not flagged for deletion
};

// What a register holds, keyed as the repair keys it: str(lpp,10,0)+kor_fisk.
RegisterState ReadRegister(const std::filesystem::path& file) {
  auto t = platform::dbf::Table::Open(file.string(), false);
  if (!t) throw std::runtime_error("cannot open " + file.string());
  const int lpp = t->FieldIndex("lpp"), korFisk = t->FieldIndex("kor_fisk");
  RegisterState s;
  std::set<std::pair<double, std::string>> keys;
  for (std::uint32_t i = 1; i <= t->RecCount(); ++i) {
    t->Read(i);
    ++s.records;
    if (t->IsDeleted()) {
      ++s.deleted;
      continue;
    }
    keys.insert({t->Get(lpp).number(), t->Get(korFisk).text()});
  }
  t->Close();
  s.distinctKeys = keys.size();
  return s;
}

TEST(CloseRequestDuringARun, IsRefusedAndTheRunRepairsEverythingAndReports) {
  constexpr int kCompanies = 12, kEntries = 3000, kGroups = 5, kGroupSize = 2;
  testsupport::TempDir dir;
  pkgbuild::Package p;
  std::string expectedReport;
  for (int n = 1; n <= kCompanies; ++n) {
    const bool damaged = n % 2 == 1;
    p.companies.push_back(pkgbuild::Generate(n, kEntries, damaged ? kGroups : 0, kGroupSize, 1));
    if (damaged)
      for (const char* reg : {" (S)", " (Z)"})
        expectedReport += "Firma" + std::to_string(n) + reg + std::string(" usunietych rekordów ("_cp) +
                          std::to_string(kGroups * kGroupSize) + ") \r\n";
  }
  pkgbuild::Build(dir.path(), p);

  const std::string guard = Utf8("Aby zamknąć program musisz być na głównym menu"_cp);
  bool terminated = false, hungUp = false;
  // A terminate signal once the first company is being worked on; a hang-up
  // once the first request has been refused and the walk is further on.
  auto r = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path(), "\n\n\n\n", {}, 60, [&](int pid, const std::string& out) {
    if (!terminated && out.find(ProgressLine(1)) != std::string::npos) {
      kill(pid, SIGTERM);
      terminated = true;
    }
    if (terminated && !hungUp && out.find(guard) != std::string::npos &&
        out.find(ProgressLine(5)) != std::string::npos) {
      kill(pid, SIGHUP);
      hungUp = true;
    }
  });
  ASSERT_TRUE(terminated && hungUp) << r.out;

  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Both requests refused with the guard's message, each at a safe point soon
  // after it came: the first while company 1 was still being repaired.
  EXPECT_EQ(Count(r.out, guard), 2u) << r.out;
  const auto firstGuard = r.out.find(guard);
  EXPECT_LT(r.out.find(ProgressLine(1)), firstGuard) << r.out;
  EXPECT_LT(firstGuard, r.out.find(ProgressLine(2))) << r.out;
  const auto lastGuard = r.out.rfind(guard);
  EXPECT_LT(lastGuard, r.out.find("Lista firm w temp\\raport.txt")) << r.out;
  // Every company was visited and the run reached its closing boxes.
  for (int n = 1; n <= kCompanies; ++n) EXPECT_EQ(Count(r.out, ProgressLine(n)), 1u) << n << "\n" << r.out;
  EXPECT_NE(r.out.find("UWAGA! Lista porpawionych firm w pliku"), std::string::npos) << r.out;

  EXPECT_EQ(testsupport::ReadFile(dir / "temp" / "raport.txt"), expectedReport);
  EXPECT_FALSE(std::filesystem::exists(dir / "temp" / "error.log"));
  for (int n = 1; n <= kCompanies; ++n) {
    const bool damaged = n % 2 == 1;
    for (const char* file : {"v_p.dbf", "v_z.dbf"}) {
      SCOPED_TRACE("company " + std::to_string(n) + " " + file);
      RegisterState s = ReadRegister(dir / ("firma" + std::to_string(n)) / file);
      EXPECT_EQ(s.distinctKeys, s.records - s.deleted) << "no duplicates are left";
      if (damaged) {
        // Every entry of a duplicate group is gone, and the register was packed.
        EXPECT_EQ(s.deleted, 0u);
        EXPECT_EQ(s.records, static_cast<std::size_t>(kEntries - kGroups));
      }
    }
  }
}

}  // namespace

#else
#include <gtest/gtest.h>
TEST(CloseRequestDuringARun, IsRefusedAndTheRunRepairsEverythingAndReports) {
  GTEST_SKIP() << "POSIX signals; on Windows the close button of the window makes the request (see the Windows window tests)";
}
#endif
