// WIRDAN.EXE started as a user starts it, in its own window, in a generated
// package: it repairs the package exactly as the Linux build did (the
// reference in tests/fixtures/linux_run/after: the same files, byte for byte,
// apart from the dates the engine stamps into table headers), writes the
// report and shows the closing boxes, which the test closes; its close button,
// pressed during the run, is refused by the guard and the run goes on.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>

#include "platform/text/cp852.h"
#include "support/run_program.h"
#include "support/testsupport.h"
#include "support/win32/boxes.h"
#include "support/win32/window_program.h"
#include "tools/builder/package_builder.h"

using namespace platform::literals;
using testsupport::win32::Wide852;

namespace {

namespace stdfs = std::filesystem;

// The list of removed entries without the run's date and time that starts
// each entry's line.
std::string WithoutRunStamps(const std::string& list) {
  std::string out;
  for (std::size_t start = 0, line = 0; start < list.size(); ++line) {
    std::size_t end = list.find('\n', start);
    end = end == std::string::npos ? list.size() : end + 1;
    const std::size_t cut = list.find(';', start);
    out += line == 0 || cut >= end ? list.substr(start, end - start) : list.substr(cut, end - cut);
    start = end;
  }
  return out;
}

// Every file under the root by its relative name in upper case (names
// differ in case between hosts), tables with their date of last update
// blanked, the list of removed entries without the runs' date and time.
std::map<std::string, std::string> Snapshot(const stdfs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string name = stdfs::relative(e.path(), root).generic_string();
    for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string bytes = testsupport::ReadFile(e.path());
    if (name.size() > 4 && name.substr(name.size() - 4) == ".DBF" && bytes.size() >= 4) bytes.replace(1, 3, 3, '\0');
    if (name == "TEMP/USUN/USUNIETE.CSV") bytes = WithoutRunStamps(bytes);
    files[name] = std::move(bytes);
  }
  return files;
}

TEST(WindowRun, RepairsThePackageAsTheLinuxBuildDidAndShowsTheClosingBoxes) {
  testsupport::TempDir dir;
  // The package of `wirdan-pkgbuild --companies 3 --entries 40 --duplicates 2 --predeleted 1`.
  pkgbuild::Package p;
  for (int n = 1; n <= 3; ++n) p.companies.push_back(pkgbuild::Generate(n, 40, (n % 2 == 1) ? 2 : 0, 2, 1));
  pkgbuild::Build(dir.path(), p);

  testsupport::win32::WindowProgram program(testsupport::WirdanBinary(), dir.path());
  ASSERT_TRUE(program.Started());
  testsupport::win32::BoxCloser closer(program.Pid(), {1});
  // The close button pressed once the window is up: the guard refuses, the
  // run goes on.
  HWND window = testsupport::win32::WaitForConsoleWindow(program.Pid(), 60);
  ASSERT_NE(window, nullptr);
  PostMessageW(window, WM_CLOSE, 0, 0);
  const int status = program.Wait(120);
  closer.Stop();
  EXPECT_EQ(status, 0);

  auto seen = closer.Seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].lines, std::vector<std::wstring>{Wide852(std::string("Aby zamknąć program musisz być na głównym menu"_cp))});
  seen.erase(seen.begin());
  EXPECT_EQ(seen[0].title, L"Lista firm w temp\\raport.txt");
  EXPECT_EQ(seen[0].lines.front(), Wide852(std::string("Firma1 (S) usunietych rekordów (4) "_cp)));
  EXPECT_EQ(seen[1].title, L"Lista firm w temp\\raport.txt");
  ASSERT_EQ(seen[1].lines.size(), 2u);
  EXPECT_EQ(seen[1].lines[0], L"UWAGA! Lista porpawionych firm w pliku");
  // Started in the package's root, not in its own folder: the file the run
  // wrote, by its full name as the host spells it.
  EXPECT_EQ(seen[1].lines[1], (dir.path() / "temp" / "raport.txt").wstring());

  const auto got = Snapshot(dir.path());
  const auto want = Snapshot(testsupport::Fixture("linux_run/after"));
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [name, bytes] : want) {
    auto it = got.find(name);
    ASSERT_NE(it, got.end()) << name;
    EXPECT_TRUE(it->second == bytes) << name << " differs from the Linux build's";
  }
}

}  // namespace
