// Helpers shared by the test programs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <cstdlib>
// The process environment as the C runtime of Windows sets it.
inline int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
#endif

namespace testsupport {

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Changes the current folder for the lifetime of the object.
class ChangeDir {
 public:
  explicit ChangeDir(const std::filesystem::path& to);
  ~ChangeDir();

 private:
  std::filesystem::path old_;
};

// Absolute path of a reference file: Fixture("harbour/ntx/lpp.ntx").
std::filesystem::path Fixture(std::string_view relative);
// Copies a reference file into dir (writable) and answers the copy's path.
std::filesystem::path CopyFixture(std::string_view relative, const std::filesystem::path& dir,
                                  std::string_view newName = {});

// Marks a file read-only as a user or a file server does (Windows: the
// read-only attribute; POSIX: no write permission for anyone), or gives the
// owner write permission back.
void MarkReadOnly(const std::filesystem::path& p, bool readOnly = true);
bool IsReadOnly(const std::filesystem::path& p);

std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, std::string_view bytes);
// How many names a folder holds (files, folders, links): what a writer left.
std::size_t EntryCount(const std::filesystem::path& dir);

// Resets the platform's process-wide state (settings, publics, collation,
// error handler, open work areas where the work-area layer exists).
void ResetPlatform();

// A test that starts and ends with the platform's process-wide state reset.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetPlatform(); }
  void TearDown() override { ResetPlatform(); }
};

}  // namespace testsupport
