// A real failure in a run: a company whose purchase register is missing.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/cp852.h"
#include "support/run_program.h"
#include "support/testsupport.h"
#include "tools/builder/package_builder.h"

using namespace platform::literals;

namespace {

// The line of the source file on which the text stands (the call lines of the
// log name the lines the routines were executing).
int SourceLine(const char* file, const std::string& text) {
  std::ifstream in(std::string(WIRDAN_SOURCE_DIR) + "/" + file);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n)
    if (line.find(text) != std::string::npos) return n;
  ADD_FAILURE() << text << " not found in " << file;
  return 0;
}

std::string Field(int n, int w) {
  std::string s = std::to_string(n);
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

TEST(ProgramFailure, AMissingPurchaseRegisterIsShownLoggedAndEndsTheRun) {
  testsupport::TempDir dir;
  pkgbuild::Package p;
  p.companies = {pkgbuild::Generate(1, 20, 1, 2, 0), pkgbuild::Generate(2, 20, 0, 2, 0)};
  p.companies[1].withPurchase = false;
  pkgbuild::Build(dir.path(), p);

  // The error box is closed, then the send question answered with its second button.
  auto r = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path(), "\n2\n");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string shown = r.out;
  EXPECT_NE(shown.find(platform::cp852::ToUtf8("Błąd       : DBFDBE/1001"_cp)), std::string::npos) << shown;
  EXPECT_NE(shown.find(platform::cp852::ToUtf8("Błąd systemu operacyjnego: 2"_cp)), std::string::npos) << shown;
  EXPECT_NE(shown.find("[ ESC ]"), std::string::npos) << shown;
  EXPECT_NE(shown.find(platform::cp852::ToUtf8("Czy wysłać komunikat o błędzie do Dravona?"_cp)), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "temp" / "raport.txt")) << "an abandoned run writes no report";

  const std::string sep(78, '-');
  const std::string folder = ".\\firma2\\";
  // The register pass is a step of the main routine: the failure is reported
  // from MAIN at the line of that step.
  const int main = SourceLine("repair/company_scan.cpp", "s.maxZ = RegisterPass(PurchaseRegister(), s);");
  std::vector<std::string> lines = {
      "Raport z wystąpienia błędu systemowego w programie Orvel",
      sep,
      "@DATE@",
      "Wersja programu   : ",
      "Wersja bazy danych: ",
      "Wersja pliku      : 3.8.15.57",
      "Użytkownik        : ",
      "Nip użytkownika   : ",
      "Opcje w programie : ",
      "Dane z roku       : ",
      "Wersja Talbrix    : " + platform::Version() + "." + platform::Version(3),
      "Wersja Windows    : " + platform::OS(),
      "Nazwa komputera   : " + platform::ComputerName(),
      "Katalog firmy     : " + folder,
      "Rok podatkowy     : ",
      sep,
      "Argumenty         : ",
      "( 1) typ=C: " + folder + "v_z.dbf",
      "canDefault        : .F.",
      "canRetry          : .F.",
      "canSubstitute     : .F.",
      "cargo             : NIL",
      "description       : Nie można otworzyć tabeli",
      "filename          : " + folder + "v_z.dbf",
      "cargo             : NIL",
      "genCode           : 71",
      "operation         : DbUseArea",
      "osCode            : 2",
      "severity          : 2",
      "subCode           : 1001",
      "subSystem         : DBFDBE",
      "thread            : 1",
      "tries             : 0",
      sep,
      "CallStack:(EVM Event Dispatcher)",
      "",
      " - call from [" + Field(main, 5) + "] -> MAIN()",
  };
  const std::string log = testsupport::ReadFile(dir / "temp" / "error.log");
  std::string expected;
  for (const auto& l : lines) expected += platform::cp852::FromUtf8(l) + "\r\n";
  // The date line is today's date and the time of the failure.
  std::regex date("Data, czas        : \\d{4}\\.\\d{2}\\.\\d{2} \\[\\d{2}:\\d{2}:\\d{2}\\]");
  auto at = expected.find("@DATE@");
  std::string head = log.substr(0, at);
  EXPECT_EQ(head, expected.substr(0, at));
  auto end = log.find("\r\n", at);
  ASSERT_NE(end, std::string::npos);
  EXPECT_TRUE(std::regex_match(log.substr(at, end - at), date)) << log.substr(at, end - at);
  EXPECT_EQ(log.substr(end + 2), expected.substr(at + 6 + 2)) << log;
}


// How often the text stands in the output.
int Count(const std::string& output, const std::string& text) {
  int n = 0;
  for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size())) ++n;
  return n;
}

TEST(ProgramFailure, AFailureOverTheTemporaryFolderIsReportedOnce) {
  // The temporary order of the first register cannot be written. The run
  // ends there; closing the tables at the program's end must not report a
  // second failure, and the log keeps the real one.
  struct Case {
    const char* name;
    bool tempIsAFile;  // else the folder is missing
  } cases[] = {{"temporary folder missing", false}, {"a file in the temporary folder's place", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    pkgbuild::Package p;
    p.companies = {pkgbuild::Generate(1, 20, 1, 2, 0)};
    pkgbuild::Build(dir.path(), p);
    std::filesystem::remove_all(dir / "temp");
    if (c.tempIsAFile) testsupport::WriteFile(dir / "temp", "not a folder");

    // Enter closes the error box, the second button answers the send
    // question; any further box finds the input at its end.
    auto r = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path(), "\n2\n");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(Count(r.out, "[ ESC ]"), 1) << r.out;
    EXPECT_EQ(Count(r.out, platform::cp852::ToUtf8("Czy wysłać komunikat o błędzie do Dravona?"_cp)), 1) << r.out;
    EXPECT_EQ(Count(r.out, "Opis       : Nie można zapisać pliku indeksu"), 1) << r.out;
    EXPECT_EQ(r.err.find("nested failure"), std::string::npos) << r.err;

    if (!c.tempIsAFile) {
      // The log holds the failure that ended the run.
      const std::string log = testsupport::ReadFile(dir / "temp" / "error.log");
      EXPECT_NE(log.find("\r\ngenCode           : 20\r\n"), std::string::npos) << log;
      EXPECT_NE(log.find("\r\noperation         : OrdCreate\r\n"), std::string::npos) << log;
      EXPECT_NE(log.find("\r\nfilename          : .\\temp\\av_p.ntx\r\n"), std::string::npos) << log;
      // Closing the tables wrote no order into the folder the log made.
      EXPECT_FALSE(std::filesystem::exists(dir / "temp" / "av_p.ntx"));
      EXPECT_NE(log.find(std::string("Nie można zapisać pliku indeksu"_cp) + "\r\n"), std::string::npos) << log;
    } else {
      // Nowhere to write the log: standard error says so, with the reason.
      EXPECT_TRUE(std::filesystem::is_regular_file(dir / "temp"));
      EXPECT_NE(r.err.find("error.log"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("The system cannot find the path specified."), std::string::npos) << r.err;
    }
  }
}

}  // namespace
