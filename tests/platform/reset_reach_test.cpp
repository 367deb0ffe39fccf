// Every "reset for tests" of the platform is reached from the one reset the
// test fixtures run between tests (testsupport::ResetPlatform), directly or
// through another reset. A module that gains process-wide state and a reset
// for it, but is left out of ResetPlatform, leaks its state from one test
// into the next; this check names it.
//
// The check reads the sources: definitions of functions named
// *Reset*ForTests, each under the namespaces it is written in, and the
// resets each body calls, looked up from the body's namespace outwards as
// the compiler does.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace {

namespace stdfs = std::filesystem;

// The resets of a set of sources: qualified name -> the names its body calls
// as written, with the namespace it is defined in.
struct Reset {
  std::string scope;  // "platform::dbe"
  std::vector<std::string> calls;
};
using Resets = std::map<std::string, Reset>;

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts)
    if (!p.empty()) out += (out.empty() ? "" : "::") + p;
  return out;
}

// The text without its comments: a reset written in a comment is no call.
std::string WithoutComments(const std::string& text) {
  static const std::regex comment(R"(//[^\n]*|/\*[\s\S]*?\*/)");
  return std::regex_replace(text, comment, "");
}

// Finds the definitions of resets (and of ResetPlatform) in one source text.
void Collect(const std::string& text, Resets& resets) {
  static const std::regex open(R"(^\s*namespace\s*([\w:]*)\s*\{)");
  static const std::regex close(R"(^\}\s*//\s*namespace)");
  static const std::regex definition(R"(^void\s+(\w*Reset\w*ForTests|ResetPlatform)\s*\(\s*\)\s*\{)");
  static const std::regex call(R"(((?:\w+::)*\w*Reset\w*ForTests)\s*\(\s*\))");
  std::vector<std::string> scope;
  std::istringstream lines(text);
  std::string line;
  std::size_t offset = 0;
  while (std::getline(lines, line)) {
    const std::size_t lineStart = offset;
    offset += line.size() + 1;
    std::smatch m;
    if (std::regex_search(line, m, open)) {
      scope.push_back(m[1]);
      continue;
    }
    if (std::regex_search(line, m, close)) {
      if (!scope.empty()) scope.pop_back();
      continue;
    }
    if (!std::regex_search(line, m, definition)) continue;
    // The body: from the definition's brace to the one that closes it.
    std::size_t at = text.find('{', lineStart);
    int depth = 0;
    std::size_t end = at;
    for (; end < text.size(); ++end) {
      if (text[end] == '{') ++depth;
      if (text[end] == '}' && --depth == 0) break;
    }
    const std::string body = WithoutComments(text.substr(at + 1, end - at - 1));
    Reset reset{Join(scope), {}};
    for (auto it = std::sregex_iterator(body.begin(), body.end(), call); it != std::sregex_iterator(); ++it)
      reset.calls.push_back((*it)[1]);
    const std::string name = Join({reset.scope, m[1]});
    resets[name] = std::move(reset);
  }
}

// The reset a call written in `scope` names: looked up in the scope, then in
// each enclosing one.
std::string Resolve(const std::string& written, std::string scope, const Resets& resets) {
  while (true) {
    const std::string candidate = Join({scope, written});
    if (resets.count(candidate)) return candidate;
    if (scope.empty()) return {};
    const std::size_t cut = scope.rfind("::");
    scope = cut == std::string::npos ? "" : scope.substr(0, cut);
  }
}

// The resets not reached from `root`.
std::set<std::string> Unreached(const Resets& resets, const std::string& root) {
  std::set<std::string> reached{root};
  std::vector<std::string> todo{root};
  while (!todo.empty()) {
    const std::string name = todo.back();
    todo.pop_back();
    auto it = resets.find(name);
    if (it == resets.end()) continue;
    for (const std::string& c : it->second.calls) {
      const std::string target = Resolve(c, it->second.scope, resets);
      if (!target.empty() && reached.insert(target).second) todo.push_back(target);
    }
  }
  std::set<std::string> out;
  for (const auto& [name, reset] : resets)
    if (!reached.count(name)) out.insert(name);
  return out;
}

TEST(ResetReach, EveryPlatformResetIsReachedFromTheResetBetweenTests) {
  const stdfs::path root(WIRDAN_SOURCE_DIR);
  Resets resets;
  for (const auto& entry : stdfs::recursive_directory_iterator(root / "platform")) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h"))
      Collect(testsupport::ReadFile(entry.path()), resets);
  }
  Collect(testsupport::ReadFile(root / "tests" / "support" / "testsupport.cpp"), resets);
  ASSERT_TRUE(resets.count("testsupport::ResetPlatform"));
  ASSERT_TRUE(resets.count("platform::dbe::ResetForTests"));  // found through another reset
  EXPECT_EQ(Unreached(resets, "testsupport::ResetPlatform"), std::set<std::string>{});
}

// The check itself, on planted sources: same names in two namespaces, a reset
// reached only through another one, a qualified call, one named only in
// comments and one left out.
TEST(ResetReach, CheckFindsAResetLeftOut) {
  Resets resets;
  Collect(R"(
namespace platform::a {
void ResetForTests() { b::ResetForTests(); }
void ResetCommentedForTests() {}
}  // namespace platform::a
namespace platform::b {
namespace {
int state = 0;
}  // namespace
void ResetForTests() {
  if (state) { state = 0; }
}
}  // namespace platform::b
namespace platform::c {
void ResetForTests() {}
}  // namespace platform::c
namespace platform {
void ResetAForTests() {
  a::ResetForTests();  // not a::ResetCommentedForTests()
  /* nor a::ResetCommentedForTests() */
}
void ResetLeftOutForTests() { c::ResetForTests(); }
}  // namespace platform
)",
          resets);
  Collect(R"(
namespace testsupport {
void ResetPlatform() {
  platform::ResetAForTests();
}
}  // namespace testsupport
)",
          resets);
  EXPECT_EQ(Unreached(resets, "testsupport::ResetPlatform"),
            (std::set<std::string>{"platform::ResetLeftOutForTests", "platform::c::ResetForTests",
                                   "platform::a::ResetCommentedForTests"}));
}

}  // namespace
