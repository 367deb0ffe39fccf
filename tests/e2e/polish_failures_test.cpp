// Real failures of a run, as the user reads them: the box's description line
// and the error log's description line are Polish from the first word to the
// last, the names in them as the system writes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/text/cp852.h"
#include "support/hold_file.h"
#include "support/run_program.h"
#include "support/testsupport.h"
#include "tools/builder/package_builder.h"

namespace fs = std::filesystem;

namespace {

// The rest of the line after label in text (lines end with "\n" or "\r\n").
std::string LineAfter(const std::string& text, const std::string& label) {
  const auto at = text.find(label);
  if (at == std::string::npos) return "(no line " + label + ")";
  const auto from = at + label.size();
  auto end = text.find_first_of("\r\n", from);
  if (end == std::string::npos) end = text.size();
  return text.substr(from, end - from);
}

struct Failure {
  const char* what;
  // Spoils the package at root; answers what must stay alive during the run.
  std::function<std::shared_ptr<void>(const fs::path& root)> spoil;
  const char* description;  // UTF-8
};

TEST(PolishFailures, TheBoxAndTheLogDescribeTheFailureInPolish) {
  const Failure failures[] = {
      {"a register another program holds",
       [](const fs::path& root) -> std::shared_ptr<void> {
         return std::make_shared<testsupport::HeldFile>(root / "firma1" / "v_p.dbf");
       },
       "Tabela .\\firma1\\v_p.dbf (alias VP) jest używana przez inny program"},
      {"a damaged register",
       [](const fs::path& root) -> std::shared_ptr<void> {
         std::string b = testsupport::ReadFile(root / "firma1" / "v_p.dbf");
         b.resize(b.size() - 2);
         testsupport::WriteFile(root / "firma1" / "v_p.dbf", b);
         return nullptr;
       },
       "Uszkodzona tabela: plik kończy się wewnątrz rekordu 303 (nagłówek podaje 303 rekordów)"},
      {"an archive that cannot be written",
       [](const fs::path& root) -> std::shared_ptr<void> {
         const fs::path archive = root / "temp" / "usun" / "firma1_v_p.dbf";
         fs::create_directories(archive.parent_path());
         testsupport::WriteFile(archive, "stary");
         testsupport::MarkReadOnly(archive);
         return nullptr;
       },
       "Archiwum jest tylko do odczytu: tabela nie została zmieniona"},
      {"the document book's index of another company",
       [](const fs::path& root) -> std::shared_ptr<void> {
         testsupport::WriteFile(root / "firma1" / "ks_dok.cdx", testsupport::ReadFile(root / "firma2" / "ks_dok.cdx"));
         return nullptr;
       },
       "Indeks nie pasuje do tabeli .\\firma1\\ks_dok.dbf: znacznik LPP ma 40 kluczy, a tabela 300 rekordów"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    testsupport::TempDir dir;
    pkgbuild::Package p;
    p.companies = {pkgbuild::Generate(1, 300, 2, 2, 1), pkgbuild::Generate(2, 40, 0, 2, 0)};
    pkgbuild::Build(dir.path(), p);
    auto alive = f.spoil(dir.path());
    // The error box is closed, then the send question answered with its second button.
    auto r = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path(), "\n2\n");
    alive.reset();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(LineAfter(r.out, "Opis       : "), f.description) << r.out;
    const std::string log = testsupport::ReadFile(dir / "temp" / "error.log");
    EXPECT_EQ(LineAfter(log, "description       : "), platform::cp852::FromUtf8(f.description))
        << platform::cp852::ToUtf8(log);
  }
}

}  // namespace
