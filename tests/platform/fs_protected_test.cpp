// Files the user protected and files another program holds: neither is
// replaced, and the failure says which of the two it is (access denied,
// sharing violation) on every host.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "support/hold_file.h"
#include "support/testsupport.h"

namespace {

using platform::fs::AtomicFileWriter;
using platform::fs::OsFile;

TEST(FsProtected, AReadOnlyFileIsNeitherReplacedNorOpenedForWriting) {
  testsupport::TempDir dir;
  const auto path = dir / "v_p.cdx";
  testsupport::WriteFile(path, "stary");
  testsupport::MarkReadOnly(path);
  const std::string host = path.string();

  int os = -1;
  EXPECT_FALSE(platform::fs::Replaceable(host, &os));
  EXPECT_EQ(os, platform::kOsAccessDenied);

  os = -1;
  EXPECT_FALSE(platform::fs::ReplaceFile(host, "nowy", &os));
  EXPECT_EQ(os, platform::kOsAccessDenied);
  {
    // The streamed writer refuses before anything is written beside it.
    AtomicFileWriter w(host);
    EXPECT_FALSE(w.Ok());
    EXPECT_EQ(w.OsCode(), platform::kOsAccessDenied);
    EXPECT_FALSE(w.Write("nowy"));
    EXPECT_FALSE(w.Commit());
    EXPECT_EQ(testsupport::EntryCount(dir.path()), 1u);
  }

  // Read as any file; written in place by nobody, the superuser included.
  os = -1;
  EXPECT_FALSE(OsFile::Open(host, true, OsFile::Lock::Exclusive, &os).IsOpen());
  EXPECT_EQ(os, platform::kOsAccessDenied);
  EXPECT_TRUE(OsFile::Open(host, false, OsFile::Lock::Exclusive, &os).IsOpen());

  EXPECT_EQ(testsupport::ReadFile(path), "stary");
  EXPECT_TRUE(testsupport::IsReadOnly(path)) << "the protection stays";
  EXPECT_EQ(testsupport::EntryCount(dir.path()), 1u) << "no temporary is left";

  // Given its write permission back, it is an ordinary file again; a missing
  // file may always be written.
  testsupport::MarkReadOnly(path, false);
  EXPECT_TRUE(platform::fs::Replaceable(host, &os));
  EXPECT_TRUE(platform::fs::Replaceable((dir / "brak.cdx").string(), &os));
  EXPECT_TRUE(platform::fs::ReplaceFile(host, "nowy", &os));
  EXPECT_EQ(testsupport::ReadFile(path), "nowy");
}

#ifndef _WIN32
// Only some write permission counts: a file its owner may not write but its
// group may is not protected, and a link counts by the file it leads to.
TEST(FsProtected, PosixModeBitsAndLinks) {
  testsupport::TempDir dir;
  const auto path = dir / "raport.txt";
  testsupport::WriteFile(path, "stary");
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_write);
  int os = 0;
  EXPECT_TRUE(platform::fs::Replaceable(path.string(), &os));

  testsupport::MarkReadOnly(path);
  std::filesystem::create_symlink(path, dir / "link.txt");
  EXPECT_FALSE(platform::fs::ReplaceFile((dir / "link.txt").string(), "nowy", &os));
  EXPECT_EQ(os, platform::kOsAccessDenied);
  EXPECT_EQ(testsupport::ReadFile(path), "stary");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
}
#endif

TEST(FsProtected, AFileAnotherProgramHoldsIsNotReplacedButOneThisProcessHoldsIs) {
  testsupport::TempDir dir;
  const auto report = dir / "raport.txt";
  testsupport::WriteFile(report, "stary");
  {
    testsupport::HeldFile held(report);
    ASSERT_TRUE(held.Held());
    int os = -1;
    EXPECT_FALSE(platform::fs::ReplaceFile(report.string(), "nowy", &os));
    EXPECT_EQ(os, platform::kOsSharingViolation);
  }
  EXPECT_EQ(testsupport::ReadFile(report), "stary");
  EXPECT_EQ(testsupport::EntryCount(dir.path()), 1u) << "no temporary is left";

  // The process's own hold (a table it packs) is no other program's.
  const auto table = dir / "v_p.dbf";
  testsupport::WriteFile(table, "stary");
  int os = 0;
  OsFile mine = OsFile::Open(table.string(), true, OsFile::Lock::Exclusive, &os);
  ASSERT_TRUE(mine.IsOpen());
  EXPECT_TRUE(platform::fs::ReplaceFile(table.string(), "nowy", &os)) << os;
  mine.Close();
  EXPECT_EQ(testsupport::ReadFile(table), "nowy");
}

}  // namespace
