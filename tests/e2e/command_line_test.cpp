// The built program started with options: the usage, the version and a
// command line it does not take are answered without a run, in a package
// where a run would write (the report, the error log, the archive, the
// tables): not one name, byte or time in the folder changes.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "platform/text/cp852.h"
#include "support/run_program.h"
#include "support/testsupport.h"
#include "tools/builder/package_builder.h"

using namespace platform::literals;
namespace fs = std::filesystem;

namespace {

std::string Utf8(std::string_view cp852) { return platform::cp852::ToUtf8(cp852); }

// Every name under the folder (the folder itself included) with its time of
// last change, and each file's bytes.
std::map<std::string, std::string> FilesAndTimes(const fs::path& root) {
  std::map<std::string, std::string> m;
  auto time = [](const fs::path& p) {
    return std::to_string(fs::last_write_time(p).time_since_epoch().count());
  };
  m["."] = time(root);
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(e.path(), root).string();
    m[name] = time(e.path()) + (e.is_regular_file() ? " " + testsupport::ReadFile(e.path()) : " (folder)");
  }
  return m;
}

TEST(ProgramOptions, AnsweredWithoutARunAndWithoutTouchingTheFolder) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool onStdout;       // the answer on standard output, else on standard error
    std::string first;   // the answer's first line
  };
  const std::string usage = Utf8("Użycie: "_cp);
  const Case cases[] = {
      {{"--help"}, 0, true, usage},
      {{"-h"}, 0, true, usage},
      {{"--version"}, 0, true, std::string("wirdan ") + WIRDAN_VERSION},
      {{"--bogus"}, 64, false, "wirdan: nieznana opcja: --bogus"},
      {{"firma1"}, 64, false, Utf8("wirdan: zbędny argument: firma1"_cp)},
      {{"--help", "--version"}, 64, false, "wirdan: opcja --version"},
#ifdef _WIN32
      {{"/?"}, 0, true, usage},
#else
      {{"/?"}, 64, false, Utf8("wirdan: zbędny argument: /?"_cp)},
#endif
  };
  testsupport::TempDir dir;
  pkgbuild::Package p;
  p.companies = {pkgbuild::Generate(1, 20, 2, 2, 1)};
  pkgbuild::Build(dir.path(), p);
  // The times of the files the builder has just written are put in the past,
  // so that a write within the test's run shows as a changed time even on a
  // coarse clock. (Folders keep theirs: Windows sets no folder's time here.)
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    if (e.is_regular_file()) fs::last_write_time(e.path(), past);
  const auto before = FilesAndTimes(dir.path());

  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    auto r = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path(), "", c.args, 60);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const std::string& answer = c.onStdout ? r.out : r.err;
    const std::string& other = c.onStdout ? r.err : r.out;
    EXPECT_EQ(answer.rfind(c.first, 0), 0u) << answer;
    EXPECT_EQ(other, "");
    if (c.status == 64) {
      EXPECT_NE(answer.find("\n" + usage), std::string::npos) << "the usage follows the problem";
    }
    EXPECT_EQ(answer.find("Firma nr"), std::string::npos) << "no run";
    EXPECT_EQ(FilesAndTimes(dir.path()), before) << "nothing in the folder is written";
  }
}

}  // namespace
