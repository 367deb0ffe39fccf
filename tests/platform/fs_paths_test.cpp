// Names in the system's form on a POSIX host, and the simple file operations.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <filesystem>

#include "platform/dbf/table.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/text/cp852.h"
#include "helpers/dbf_capture.h"
#include "support/testsupport.h"

namespace {

using namespace platform::literals;

class FsPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    std::filesystem::create_directories(dir.path() / "firma1");
    std::filesystem::create_directories(dir.path() / "TEMP");
    std::filesystem::create_directories(dir.path() / std::string("Łódź"_cp));  // a name written in code page 852
    // UTF-8, as this host keeps names (a char8_t name: the standard library takes
    // plain bytes for another code page on Windows).
    std::filesystem::create_directories(dir.path() / std::filesystem::path(u8"Księgi") / std::filesystem::path(u8"Bieżący rok"));
    testsupport::CopyFixture("harbour/ntx/v_p.dbf", dir.path() / "firma1");
    testsupport::WriteFile(dir.path() / "dup.txt", "a");
    testsupport::WriteFile(dir.path() / "DUP.TXT", "b");
  }
  testsupport::TempDir dir;
};

#ifndef _WIN32
TEST_F(FsPaths, ComponentsMatchExistingEntriesWithoutRegardToCase) {
  testsupport::ChangeDir in(dir.path());
  struct Case {
    std::string system;
    std::string host;
  } cases[] = {
      {"FIRMA1\\V_P.DBF", "firma1/v_p.dbf"},
      {"firma1\\v_p.dbf", "firma1/v_p.dbf"},
      {".\\Firma1\\V_p.Dbf", "./firma1/v_p.dbf"},
      {".\\temp\\", "./TEMP/"},
      {".\\temp\\raport.txt", "./TEMP/raport.txt"},   // a new file keeps its name
      {"FIRMA1\\NOWY.DBF", "firma1/NOWY.DBF"},
      {"brak\\X.DBF", "brak/X.DBF"},
      {std::string("ŁÓDŹ"_cp) + "\\", std::string("Łódź"_cp) + "/"},
      // The system's names are code page 852 text, this host's are UTF-8.
      {std::string("Księgi\\Bieżący rok\\"_cp), "Księgi/Bieżący rok/"},
      {std::string("KSIĘGI\\BIEŻĄCY ROK\\firma1"_cp), "Księgi/Bieżący rok/firma1"},
      {std::string("Księgi\\źródło.txt"_cp), "Księgi/źródło.txt"},  // a new file gets a UTF-8 name too
      {"DUP.TXT", "DUP.TXT"},  // spelled as one of two entries that differ in case
  };
  for (const auto& c : cases) EXPECT_EQ(platform::HostPath(c.system), c.host) << c.system;

  // A name that matches two entries only without regard to case: neither is
  // guessed, the failure names both.
  dbftest::CaptureErrors errors;
  EXPECT_EQ(platform::HostPath(".\\Dup.txt"), "./Dup.txt");
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.errors[0]->fileName.text(), ".\\Dup.txt");
  EXPECT_NE(errors.errors[0]->description.text().find(".\\DUP.TXT, .\\dup.txt"), std::string::npos)
      << errors.errors[0]->description.text();

  const std::string abs = dir.str() + "\\FIRMA1\\V_P.DBF";
  EXPECT_EQ(platform::HostPath(abs), (dir.path() / "firma1" / "v_p.dbf").string());
  {
    testsupport::ChangeDir sub(dir.path() / "firma1");
    EXPECT_EQ(platform::HostPath("..\\temp\\"), "../TEMP/");
  }
}
#else
TEST_F(FsPaths, SystemNamesAreWindowsNames) {
  // The host's file system ignores case itself: names stay as the system spells them.
  for (const char* name : {"FIRMA1\\V_P.DBF", ".\\temp\\raport.txt", "brak\\X.DBF"})
    EXPECT_EQ(platform::HostPath(name), name);
}
#endif

TEST_F(FsPaths, FullNamesAreTheHostsInTheRealCaseAsTheProgramsText) {
  testsupport::ChangeDir in(dir.path());
  const std::string here = platform::HostNameAsText(platform::CurrentDir());
  // The host's separators.
  auto host = [](std::string_view text) {
    std::string name(text);
#ifndef _WIN32
    for (auto& c : name)
      if (c == '\\') c = '/';
#endif
    return name;
  };
  EXPECT_EQ(platform::FullName(".\\temp\\raport.txt"), here + host("\\TEMP\\raport.txt"));
  EXPECT_EQ(platform::FullName("FIRMA1\\V_P.DBF"), here + host("\\firma1\\v_p.dbf"));
  EXPECT_EQ(platform::FullName(std::string("KSIĘGI\\bieżący ROK\\"_cp)), here + host("\\Księgi\\Bieżący rok\\"_cp));
  EXPECT_EQ(platform::FullName(dir.str() + "\\temp"), platform::HostNameAsText(dir.str()) + host("\\TEMP"));
  EXPECT_EQ(platform::HostNameAsText("Księgi"), std::string("Księgi"_cp));
  EXPECT_EQ(platform::HostNameAsText(std::string("Łódź"_cp)), std::string("Łódź"_cp)) << "not UTF-8: kept as it is";
}

TEST_F(FsPaths, TablesAndFilesAreFoundUnderEitherCase) {
  testsupport::ChangeDir in(dir.path());
  EXPECT_TRUE(platform::File("FIRMA1\\V_P.DBF"));
  EXPECT_TRUE(platform::File(".\\firma1\\v_p.dbf"));
  EXPECT_FALSE(platform::File("FIRMA1\\V_Z.DBF"));
  auto t = platform::dbf::Table::Open("FIRMA1\\V_P.DBF", true);
  ASSERT_NE(t, nullptr);
#ifdef _WIN32
  EXPECT_EQ(t->HostPath(), "FIRMA1\\V_P.DBF");
#else
  EXPECT_EQ(t->HostPath(), "firma1/v_p.dbf");
#endif
  EXPECT_EQ(t->RecCount(), 2000u);
}

// A folder that holds a file; a folder name that is there but is no folder
// is a failure naming it.
TEST_F(FsPaths, FileInFolderReportsAFolderNameThatIsNoFolder) {
  testsupport::ChangeDir in(dir.path());
  testsupport::WriteFile(dir.path() / "plik", "x");
#ifndef _WIN32
  std::filesystem::create_symlink(dir.path() / "gone", dir.path() / "donikad");
  std::filesystem::create_symlink(dir.path() / "plik", dir.path() / "do_pliku");
  std::filesystem::create_symlink(dir.path() / "firma1", dir.path() / "do_firmy");
#endif
  struct Case {
    const char* folder;
    bool holds;
    const char* failure;  // the description's start, or nothing
  } cases[] = {
      {".\\firma1\\", true, nullptr},
      {".\\FIRMA1\\", true, nullptr},
      {".\\TEMP\\", false, nullptr},  // a folder without the file
      {".\\brak\\", false, nullptr},  // no such name
      {".\\plik\\", false, "Nazwa katalogu nie wskazuje katalogu: "},
#ifndef _WIN32
      {".\\do_firmy\\", true, nullptr},
      {".\\donikad\\", false, "Nazwa katalogu jest dowiązaniem, które nigdzie nie prowadzi: "},
      {".\\do_pliku\\", false, "Nazwa katalogu jest dowiązaniem, które nie prowadzi do katalogu: "},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    dbftest::CaptureErrors errors;
    EXPECT_EQ(platform::FileInFolder(c.folder, "v_p.dbf"), c.holds);
    if (!c.failure) {
      EXPECT_TRUE(errors.errors.empty());
      continue;
    }
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.errors[0]->fileName.text(), c.folder);
    EXPECT_EQ(errors.Description(), std::string(c.failure) + c.folder);
  }
}

TEST_F(FsPaths, EraseReadAndMakeFolders) {
  testsupport::ChangeDir in(dir.path());
  testsupport::WriteFile(dir.path() / "TEMP" / "av_p.ntx", "x");
  EXPECT_TRUE(platform::FErase(".\\temp\\AV_P.NTX"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "TEMP" / "av_p.ntx"));
  EXPECT_TRUE(platform::FErase(".\\temp\\av_p.ntx")) << "a missing file is no failure";

  EXPECT_EQ(platform::FOpen("brak.cfg"), -1);
  std::string content(10000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  testsupport::WriteFile(dir.path() / "main_pos.cfg", content);
  int h = platform::FOpen("MAIN_POS.CFG");
  ASSERT_GE(h, 0);
  EXPECT_EQ(platform::FSize(h), 10000);
  std::string got, part;
  while (platform::FRead(h, part, 4096) > 0) got += part;
  EXPECT_EQ(got, content);
  EXPECT_EQ(platform::FRead(h, part, 10), 0);
  EXPECT_TRUE(platform::FClose(h));

  EXPECT_TRUE(platform::MakeDir(".\\setings\\a\\b\\"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "setings" / "a" / "b"));
  // Folders named in code page 852 text, the parents made too: each in its host form once.
  EXPECT_TRUE(platform::MakeDir(std::string(".\\Źródła\\Łąka\\"_cp)));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / std::filesystem::path(u8"Źródła") / std::filesystem::path(u8"Łąka")));
  EXPECT_TRUE(platform::MakeDir(".\\TEMP")) << "an existing folder is success";
  EXPECT_FALSE(platform::MakeDir(".\\main_pos.cfg")) << "a file is in the way";
}

TEST_F(FsPaths, ProgramFolderAndMachine) {
  const std::string full = platform::AppName(true);
#ifdef _WIN32
  wchar_t own[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
  EXPECT_EQ(std::filesystem::path(full), std::filesystem::path(std::wstring(own, n)));
  EXPECT_TRUE(std::filesystem::path(full).is_absolute()) << full;
#else
  EXPECT_EQ(full, std::filesystem::canonical("/proc/self/exe").string());
#endif
  EXPECT_EQ(platform::AppName(false), std::filesystem::path(full).filename().string());
  EXPECT_FALSE(platform::ComputerName().empty());
  testsupport::ChangeDir in(dir.path());
  EXPECT_EQ(std::filesystem::path(platform::CurrentDir()), std::filesystem::canonical(dir.path()));
}

TEST_F(FsPaths, SleepPausesUnlessSwitchedOff) {
  using Clock = std::chrono::steady_clock;
  auto t0 = Clock::now();
  platform::Sleep(10);
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(100));
  platform::SetSleepEnabled(false);
  t0 = Clock::now();
  platform::Sleep(6000);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
  platform::SetSleepEnabled(true);
}

}  // namespace
