/*
 * Gives tests scratch folders, writable copies of reference files, whole-file reads and writes,
 * and a reset of the platform's process-wide state. TempDir and ChangeDir throw when they cannot
 * be set up, but pass over errors while undoing their work. TempDir's cleanup relies on
 * MarkReadOnly to make files deletable again.
 */
#include "support/testsupport.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/collation/collation.h"
#include "platform/error/error.h"
#include "platform/console/console.h"
#include "platform/console/dialogs.h"
#include "platform/window/window.h"
#include "platform/session/session.h"
#include "platform/settings/settings.h"
#include "platform/workarea/workarea.h"

namespace testsupport {

TempDir::TempDir() {
  // A new folder of a random name; creating it is the test that no other
  // test has it.
  static std::mt19937_64 random{std::random_device{}()};
  const auto base = std::filesystem::temp_directory_path();
  const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "wirdan-test-";
    for (int i = 0; i < 10; ++i) name += digits[random() % 36];
    std::error_code ec;
    // False means the name is taken or the folder could not be made; both lead to another name,
    // and after 100 attempts to the exception.
    if (std::filesystem::create_directory(base / name, ec)) {
      path_ = base / name;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}
TempDir::~TempDir() {
  // Errors land here instead of being thrown, since an exception leaving a destructor would end
  // the test program.
  std::error_code ec;
  // Files a test marked read-only go too (Windows deletes none of them).
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec)) MarkReadOnly(it->path(), false);
  std::filesystem::remove_all(path_, ec);
}

// The old folder is taken before the body changes it, so nested objects lead back step by step.
ChangeDir::ChangeDir(const std::filesystem::path& to) : old_(std::filesystem::current_path()) {
  std::filesystem::current_path(to);
}
ChangeDir::~ChangeDir() {
  std::error_code ec;
  std::filesystem::current_path(old_, ec);
}

std::filesystem::path Fixture(std::string_view relative) {
  return std::filesystem::path(WIRDAN_FIXTURES) / relative;
}

std::filesystem::path CopyFixture(std::string_view relative, const std::filesystem::path& dir,
                                  std::string_view newName) {
  auto src = Fixture(relative);
  auto dst = dir / (newName.empty() ? src.filename().string() : std::string(newName));
  std::filesystem::copy_file(src, dst, std::filesystem::copy_options::overwrite_existing);
  // The copy can inherit a read-only mode from the reference file; adding these bits lets the test
  // change it.
  std::filesystem::permissions(dst, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  return dst;
}

void MarkReadOnly(const std::filesystem::path& p, bool readOnly) {
  using std::filesystem::perms;
  std::error_code ec;
  // Marking clears all three write bits, unmarking restores the owner's alone: 0664 becomes 0444,
  // then 0644.
  std::filesystem::permissions(p, readOnly ? perms::owner_write | perms::group_write | perms::others_write
                                           : perms::owner_write,
                               readOnly ? std::filesystem::perm_options::remove : std::filesystem::perm_options::add,
                               ec);
}

bool IsReadOnly(const std::filesystem::path& p) {
  using std::filesystem::perms;
  std::error_code ec;
  const auto st = std::filesystem::status(p, ec);
  // One write bit left, whoever it is for, makes the file count as writable; a file whose status
  // cannot be read answers false.
  return !ec && (st.permissions() & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none;
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  // An empty file sets the fail state of `ss`, but the result is still an empty string.
  ss << in.rdbuf();
  return ss.str();
}

std::size_t EntryCount(const std::filesystem::path& dir) {
  std::size_t n = 0;
  // Counts the folder's own entries without descending; a folder that cannot be opened throws.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

void WriteFile(const std::filesystem::path& p, std::string_view bytes) {
  // Old content is dropped, and binary mode keeps line ends as given.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// PlatformTest calls this before and after each test, so it must also work when nothing has been
// used since the last reset.
void ResetPlatform() {
  platform::ResetWorkAreasForTests();
  platform::ResetSessionsForTests();
  platform::SetAppWindow(nullptr);
  platform::ResetWindowsForTests();
  platform::ConsoleResetForTests();
  platform::ResetSettingsForTests();
  platform::ResetCollationForTests();
  platform::ResetErrorBlock();
  platform::ErrorLevel(0);
}

}  // namespace testsupport
