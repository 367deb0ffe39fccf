// Paths beyond the Win32 limit of 260 characters: the back end hands the
// wide functions their long form, and a file that deep is written, read,
// listed and removed like any other.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs/fs.h"
#include "platform/fs/win32/long_path.h"
#include "support/testsupport.h"

namespace {

using platform::win32::ForWideCalls;
using platform::win32::LongPathForm;

// Each case passes the current folder in as text, so drives and shares that need not exist on the
// machine can be tried.
TEST(LongPath, FormOfEveryKindOfPath) {
  // The cases keep bare pointers into this string, so it has to outlive the table.
  const std::wstring here = L"C:\\pakiet\\firma1";
  struct Case {
    const wchar_t* path;
    // For a full path this names another drive or root, so a result that wrongly mixed in the
    // current folder would show.
    const wchar_t* current;
    const wchar_t* expected;
  } cases[] = {
      {L"C:\\pakiet\\v_p.dbf", L"D:\\x", L"\\\\?\\C:\\pakiet\\v_p.dbf"},
      {L"c:/pakiet/temp/raport.txt", L"D:\\x", L"\\\\?\\c:\\pakiet\\temp\\raport.txt"},
      {L"\\\\serwer\\dane\\pakiet\\v_p.dbf", L"C:\\", L"\\\\?\\UNC\\serwer\\dane\\pakiet\\v_p.dbf"},
      {L"//serwer/dane/v_p.dbf", L"C:\\", L"\\\\?\\UNC\\serwer\\dane\\v_p.dbf"},
      // Relative names count from the current folder, also one on a share.
      {L"v_p.dbf", here.c_str(), L"\\\\?\\C:\\pakiet\\firma1\\v_p.dbf"},
      {L".\\temp\\raport.txt", L"C:\\pakiet\\", L"\\\\?\\C:\\pakiet\\temp\\raport.txt"},
      {L"temp\\usun\\", L"\\\\serwer\\dane\\pakiet", L"\\\\?\\UNC\\serwer\\dane\\pakiet\\temp\\usun\\"},
      {L"\\inny\\v_z.dbf", here.c_str(), L"\\\\?\\C:\\inny\\v_z.dbf"},
      {L"\\inny\\v_z.dbf", L"\\\\serwer\\dane\\pakiet", L"\\\\?\\UNC\\serwer\\dane\\inny\\v_z.dbf"},
      {L"C:v_p.dbf", here.c_str(), L"\\\\?\\C:\\pakiet\\firma1\\v_p.dbf"},
      {L"D:v_p.dbf", here.c_str(), L"\\\\?\\D:\\v_p.dbf"},
      // "." and ".." are resolved here: the long form takes them literally.
      {L"C:\\pakiet\\.\\firma1\\..\\firma2\\\\v_p.dbf", L"D:\\", L"\\\\?\\C:\\pakiet\\firma2\\v_p.dbf"},
      {L"..\\..\\..\\v_p.dbf", here.c_str(), L"\\\\?\\C:\\v_p.dbf"},
      {L"\\\\serwer\\dane\\..\\..\\v_p.dbf", L"C:\\", L"\\\\?\\UNC\\serwer\\dane\\v_p.dbf"},
      {L"C:\\", L"D:\\", L"\\\\?\\C:\\"},
      // Already in the long form, or a device: as given.
      {L"\\\\?\\C:\\a\\..\\b", L"D:\\", L"\\\\?\\C:\\a\\..\\b"},
      {L"\\\\?\\UNC\\serwer\\dane\\v_p.dbf", L"D:\\", L"\\\\?\\UNC\\serwer\\dane\\v_p.dbf"},
      {L"\\\\.\\CONOUT$", L"D:\\", L"\\\\.\\CONOUT$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::filesystem::path(c.path).string() << " in "
                                    << std::filesystem::path(c.current).string());
    // Both sides are narrowed alike, and the paths are plain ASCII, so the comparison loses
    // nothing.
    EXPECT_EQ(std::filesystem::path(LongPathForm(c.path, c.current)).string(),
              std::filesystem::path(c.expected).string());
  }
}

// The length that decides is that of the full, resolved path; a path that stays short comes back
// exactly as written.
TEST(LongPath, OnlyLongPathsTakeTheLongForm) {
  const std::wstring deep(300, L'a');
  // 243 characters. With a separator and the 15 of temp\raport.txt the joined path has 259, which
  // already takes the long form.
  const std::wstring folder = L"C:\\" + std::wstring(240, L'f');
  EXPECT_EQ(ForWideCalls(L"C:\\pakiet\\v_p.dbf", L"D:\\"), L"C:\\pakiet\\v_p.dbf");
  // A short relative name stays relative; the current folder is not put before it.
  EXPECT_EQ(ForWideCalls(L"v_p.dbf", L"C:\\pakiet"), L"v_p.dbf");
  EXPECT_EQ(ForWideCalls(L"C:\\" + deep, L"D:\\"), L"\\\\?\\C:\\" + deep);
  // Short itself, long with the current folder before it.
  EXPECT_EQ(ForWideCalls(L"temp\\raport.txt", folder), L"\\\\?\\" + folder + L"\\temp\\raport.txt");
  // Long as written, short once ".." is resolved.
  const std::wstring back = L"C:\\pakiet\\" + deep + L"\\..\\v_p.dbf";
  // 321 characters as written but 17 once resolved, so even the ".." is left in place.
  EXPECT_EQ(ForWideCalls(back, L"D:\\"), back);
}

TEST(LongPath, AFileBeyondTheLimitIsWrittenReadListedAndRemoved) {
  testsupport::TempDir dir;
  std::string folder = std::filesystem::absolute(dir.path()).string();
  // Each level adds 63 characters, 378 in all, so the path passes the limit wherever the temporary
  // folder lies.
  for (int i = 0; i < 6; ++i) folder += "\\firma_z_bardzo_dluga_nazwa_folderu_numer_" + std::to_string(i) + std::string(20, 'x');
  const std::string file = folder + "\\raport.txt";
  ASSERT_GT(file.size(), 300u);
  // One call has to make all six nested levels.
  ASSERT_TRUE(platform::MakeDir(folder));

  int os = 0;
  ASSERT_TRUE(platform::fs::ReplaceFile(file, "pierwszy", &os)) << os;
  // The second text is shorter than the first, 5 bytes against 8, so leftover bytes would show in
  // the read and in the size.
  ASSERT_TRUE(platform::fs::ReplaceFile(file, "drugi", &os)) << os;
  platform::fs::OsFile f = platform::fs::OsFile::Open(file, false, platform::fs::OsFile::Lock::Exclusive, &os);
  ASSERT_TRUE(f.IsOpen()) << os;
  // Zero-filled, so the 5 bytes read end in a terminator for the string comparison.
  char buf[16] = {};
  EXPECT_EQ(f.ReadAt(0, buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf), "drugi");
  // Closed before the removal below, which an exclusive hold could block.
  f.Close();

  auto& vfs = platform::fs::CurrentVfs();
  std::vector<std::string> names;
  ASSERT_TRUE(vfs.ListFolder(folder, &names, &os)) << os;
  EXPECT_EQ(names, std::vector<std::string>{"raport.txt"}) << "no temporary is left";
  platform::fs::FileInfo info;
  ASSERT_TRUE(vfs.Stat(file, true, &info, &os));
  EXPECT_EQ(info.kind, platform::fs::FileKind::File);
  EXPECT_EQ(info.size, 5);
  EXPECT_TRUE(vfs.Remove(file, &os)) << os;
  // A missing file is an answer, not a failure: Stat still returns true and reports the absence in
  // the kind.
  ASSERT_TRUE(vfs.Stat(file, true, &info, &os));
  EXPECT_EQ(info.kind, platform::fs::FileKind::Missing);
}

}  // namespace
