// Every fuzz target on its seeds and on the inputs that once broke it (each
// kept in fuzz/regressions/<target>/ when its fault was fixed). A target
// aborts on a broken invariant, and the sanitizer builds watch the reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/targets.h"
#include "support/testsupport.h"

namespace fuzz {
// Test names and messages show the target by its name.
void PrintTo(const Target& target, std::ostream* os) { *os << target.name; }
}  // namespace fuzz

namespace {

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  if (std::filesystem::is_directory(folder))
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

class Replay : public ::testing::TestWithParam<fuzz::Target> {};

TEST_P(Replay, SeedsAndRegressionsRunClean) {
  const fuzz::Target& target = GetParam();
  const std::filesystem::path root = std::filesystem::path(WIRDAN_SOURCE_DIR) / "fuzz";
  const auto seeds = FilesIn(root / "seeds" / target.name);
  EXPECT_FALSE(seeds.empty()) << "no seeds for " << target.name;
  std::vector<std::filesystem::path> inputs = seeds;
  for (const auto& f : FilesIn(root / "regressions" / target.name)) inputs.push_back(f);
  for (const auto& file : inputs) {
    SCOPED_TRACE(file.string());
    const std::string bytes = testsupport::ReadFile(file);
    EXPECT_EQ(target.entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, ::testing::ValuesIn(fuzz::kTargets),
                         [](const ::testing::TestParamInfo<fuzz::Target>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
