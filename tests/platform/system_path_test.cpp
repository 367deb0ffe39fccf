/*
 * Checks, on text alone and without touching a file, the functions that cut a path into folder,
 * name, stem and extension and those that build a path again. One table of paths runs through
 * every cutting function, and each row must also join back into the path it came from. Calls
 * without a separator argument cut at both slash and backslash; the last test passes the set that
 * SeparatorsOf gives for one host.
 */
#include "platform/fs/system_path.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::path;

// FolderOf keeps the trailing separator and ParentFolder drops it, except at a root:
// "c:\dane\v_p.dbf" gives "c:\dane\" and "c:\dane", but "c:\v_p.dbf" gives "c:\" for both.
TEST(SystemPath, PartsOfAPath) {
  struct Case {
    const char* path;
    const char* folder;  // FolderOf
    const char* parent;  // ParentFolder
    const char* base;
    const char* stem;
    const char* extension;
  } cases[] = {
      {"v_p.dbf", "", "", "v_p.dbf", "v_p", ".dbf"},                      // no folder
      {".\\v_p.dbf", ".\\", ".", "v_p.dbf", "v_p", ".dbf"},
      {".\\firma1\\v_p.dbf", ".\\firma1\\", ".\\firma1", "v_p.dbf", "v_p", ".dbf"},
      {"\\v_p.dbf", "\\", "\\", "v_p.dbf", "v_p", ".dbf"},                // the root keeps its separator
      {"c:\\v_p.dbf", "c:\\", "c:\\", "v_p.dbf", "v_p", ".dbf"},
      {"c:\\dane\\v_p.dbf", "c:\\dane\\", "c:\\dane", "v_p.dbf", "v_p", ".dbf"},
      {".\\firma1\\", ".\\firma1\\", ".\\firma1", "", "", ""},            // a trailing separator
      {"dane.2024\\v_p", "dane.2024\\", "dane.2024", "v_p", "v_p", ""},    // a dot in a folder only
      {"dane.2024\\v_p.dbf", "dane.2024\\", "dane.2024", "v_p.dbf", "v_p", ".dbf"},
      {"v_p.dbf.archive", "", "", "v_p.dbf.archive", "v_p.dbf", ".archive"},  // the last dot
      {"firma1\\v_p.", "firma1\\", "firma1", "v_p.", "v_p", "."},
      {".\\temp/usun\\v_p.dbf", ".\\temp/usun\\", ".\\temp/usun", "v_p.dbf", "v_p", ".dbf"},  // mixed
      {"./temp/av_p.ntx", "./temp/", "./temp", "av_p.ntx", "av_p", ".ntx"},
      {"", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FolderOf(c.path), c.folder);
    EXPECT_EQ(ParentFolder(c.path), c.parent);
    EXPECT_EQ(BaseName(c.path), c.base);
    EXPECT_EQ(Stem(c.path), c.stem);
    EXPECT_EQ(Extension(c.path), c.extension);
    // The parts put back together give the path.
    EXPECT_EQ(std::string(FolderOf(c.path)) + std::string(BaseName(c.path)), c.path);
    // WithoutExtension keeps the folder, unlike Stem, so a dot in a folder name must not count:
    // "dane.2024\v_p" has an empty extension and comes back whole.
    EXPECT_EQ(std::string(WithoutExtension(c.path)) + std::string(Extension(c.path)), c.path);
  }
}

// A path without an extension gets the new one appended, and an empty replacement takes off the
// last extension only.
TEST(SystemPath, ReplacingTheExtensionAndJoining) {
  EXPECT_EQ(ReplaceExtension(".\\firma1\\v_p.dbf", ".cdx"), ".\\firma1\\v_p.cdx");
  EXPECT_EQ(ReplaceExtension(".\\firma1\\v_p", ".cdx"), ".\\firma1\\v_p.cdx");
  EXPECT_EQ(ReplaceExtension("dane.2024\\v_p", ".ntx"), "dane.2024\\v_p.ntx");
  EXPECT_EQ(ReplaceExtension("v_p.dbf.archive", ""), "v_p.dbf");

  // Join adds a separator only when the folder is not empty and does not already end in one, be it
  // slash or backslash.
  EXPECT_EQ(Join(".\\firma1", "v_p.dbf"), ".\\firma1\\v_p.dbf");
  EXPECT_EQ(Join(".\\firma1\\", "v_p.dbf"), ".\\firma1\\v_p.dbf");
  EXPECT_EQ(Join("./firma1/", "v_p.dbf"), "./firma1/v_p.dbf");
  EXPECT_EQ(Join("", "v_p.dbf"), "v_p.dbf");
  EXPECT_EQ(Join("\\", "v_p.dbf"), "\\v_p.dbf");
}

TEST(SystemPath, AHostCutsAtItsOwnSeparators) {
  // On a POSIX host "\" is a character of a name.
  const std::string_view posix = SeparatorsOf('/');
  EXPECT_EQ(FolderOf("/dane/a\\b.dbf", posix), "/dane/");
  EXPECT_EQ(BaseName("/dane/a\\b.dbf", posix), "a\\b.dbf");
  EXPECT_EQ(ParentFolder("/v_p.dbf", posix), "/");
  // A bare name has an empty parent, not ".", whereas a file in the root keeps "/" as its parent.
  EXPECT_EQ(ParentFolder("v_p.dbf", posix), "");
  EXPECT_EQ(Join("/dane", "v_p.dbf", posix), "/dane/v_p.dbf");
  // A Windows host takes both and writes its own.
  const std::string_view windows = SeparatorsOf('\\');
  EXPECT_EQ(ParentFolder("c:\\dane/v_p.dbf", windows), "c:\\dane");
  EXPECT_EQ(Join("c:\\dane", "v_p.dbf", windows), "c:\\dane\\v_p.dbf");
}

}  // namespace
