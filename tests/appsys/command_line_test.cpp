// The program's command line: what it takes, what it refuses, and the texts
// it answers with.
#include "appsys/command_line.h"

#include <gtest/gtest.h>

#include "platform/text/cp852.h"

using namespace platform::literals;
namespace cmdline = platform::cmdline;
using cmdline::Host;
using cmdline::Problem;

namespace {

// The program's name goes first, as a host passes it, so the arguments under test begin at index
// 1. The pointers lead into args, which lives until the call has returned.
cmdline::CommandLine Read(std::vector<std::string> args, Host host) {
  std::vector<const char*> argv = {"wirdan"};
  for (const auto& a : args) argv.push_back(a.c_str());
  return appsys::ReadCommandLine(static_cast<int>(argv.size()), argv.data(), host);
}

// The brackets keep an empty argument visible in a failure: one empty argument shows as "[]", no
// argument at all as "(none)".
std::string Show(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += "[" + a + "]";
  return s.empty() ? "(none)" : s;
}

// Each refused line in the table comes back with the mode kRun, the same as a plain run. So the
// mode alone does not tell whether the program may go on; the problem has to be looked at first.
TEST(ProgramCommandLine, EveryFormIsTakenOrRefusedOnEachHost) {
  struct Case {
    std::vector<std::string> args;
    Host host;
    int mode;
    Problem problem;
    std::string argument;
  };
  // The argument column holds the one that caused the refusal. When two modes meet it is the later
  // one: "--help --version" names "--version". A bare number is taken after "--restore" and leaves
  // the column empty, while "7" on its own is a stray argument.
  const Case cases[] = {
      // The plain run.
      {{}, Host::Posix, appsys::kRun, Problem::None, ""},
      {{}, Host::Windows, appsys::kRun, Problem::None, ""},
      // Every accepted spelling.
      {{"--help"}, Host::Posix, appsys::kHelp, Problem::None, ""},
      {{"-h"}, Host::Posix, appsys::kHelp, Problem::None, ""},
      {{"--help"}, Host::Windows, appsys::kHelp, Problem::None, ""},
      {{"-h"}, Host::Windows, appsys::kHelp, Problem::None, ""},
      {{"/?"}, Host::Windows, appsys::kHelp, Problem::None, ""},
      {{"--version"}, Host::Posix, appsys::kVersion, Problem::None, ""},
      {{"--version"}, Host::Windows, appsys::kVersion, Problem::None, ""},
      {{"--check"}, Host::Posix, appsys::kCheck, Problem::None, ""},
      {{"--check", "--json"}, Host::Windows, appsys::kCheck, Problem::None, ""},
      {{"--json", "--check"}, Host::Posix, appsys::kCheck, Problem::None, ""},
      // "--json" belongs to the check.
      {{"--json"}, Host::Posix, appsys::kRun, Problem::ModifierWithoutMode, "--json"},
      {{"--help", "--json"}, Host::Posix, appsys::kRun, Problem::ModifierWithoutMode, "--json"},
      {{"--check", "--help"}, Host::Posix, appsys::kRun, Problem::TwoModes, "--help"},
      // "/?" is a Windows spelling: elsewhere it is an argument like a path.
      {{"/?"}, Host::Posix, appsys::kRun, Problem::StrayArgument, "/?"},
      // Repeated: the same option again is the same request.
      {{"--help", "-h"}, Host::Posix, appsys::kHelp, Problem::None, ""},
      {{"/?", "--help"}, Host::Windows, appsys::kHelp, Problem::None, ""},
      {{"--version", "--version"}, Host::Posix, appsys::kVersion, Problem::None, ""},
      // Two different requests are refused, whichever comes first.
      {{"--help", "--version"}, Host::Posix, appsys::kRun, Problem::TwoModes, "--version"},
      {{"--version", "-h"}, Host::Windows, appsys::kRun, Problem::TwoModes, "-h"},
      // Unknown options, on either host; near misses are unknown too.
      {{"--bogus"}, Host::Posix, appsys::kRun, Problem::UnknownOption, "--bogus"},
      {{"-x"}, Host::Posix, appsys::kRun, Problem::UnknownOption, "-x"},
      {{"--HELP"}, Host::Posix, appsys::kRun, Problem::UnknownOption, "--HELP"},
      {{"--help=1"}, Host::Posix, appsys::kRun, Problem::UnknownOption, "--help=1"},
      {{"/h"}, Host::Windows, appsys::kRun, Problem::UnknownOption, "/h"},
      {{"/version"}, Host::Windows, appsys::kRun, Problem::UnknownOption, "/version"},
      // Stray arguments: the program takes none.
      {{"firma1"}, Host::Posix, appsys::kRun, Problem::StrayArgument, "firma1"},
      {{"7"}, Host::Posix, appsys::kRun, Problem::StrayArgument, "7"},
      {{""}, Host::Posix, appsys::kRun, Problem::StrayArgument, ""},
      {{"-"}, Host::Posix, appsys::kRun, Problem::StrayArgument, "-"},
      {{"--version", "x"}, Host::Windows, appsys::kRun, Problem::StrayArgument, "x"},
      // The undo, with or without a company number.
      {{"--restore"}, Host::Posix, appsys::kRestore, Problem::None, ""},
      {{"--restore", "12"}, Host::Windows, appsys::kRestore, Problem::None, ""},
      {{"--restore", "--version"}, Host::Posix, appsys::kRun, Problem::TwoModes, "--version"},
      // A problem anywhere refuses the whole line, even beside a good option.
      {{"--help", "--bogus"}, Host::Posix, appsys::kRun, Problem::UnknownOption, "--bogus"},
      {{"x", "--help"}, Host::Posix, appsys::kRun, Problem::StrayArgument, "x"},
  };
  for (const auto& c : cases) {
    // Some rows differ in the host alone, so the trace names it beside the arguments.
    SCOPED_TRACE(Show(c.args) + (c.host == Host::Windows ? " on Windows" : " on POSIX"));
    auto cl = Read(c.args, c.host);
    EXPECT_EQ(cl.problem, c.problem);
    EXPECT_EQ(cl.argument, c.argument);
    EXPECT_EQ(cl.mode, c.mode);
  }
}

// The usage is built per host, so both are read here: the program's name and the "/?" spelling
// differ, the other options and the exit statuses are wanted in both.
TEST(ProgramCommandLine, TheUsageNamesEveryOptionOfItsHostAndEveryExitStatus) {
  for (Host host : {Host::Posix, Host::Windows}) {
    const std::string usage = appsys::UsageText(host);
    SCOPED_TRACE(platform::cp852::ToUtf8(usage));
    // A find that answers 0 means the text begins with this line, not merely that it holds it.
    EXPECT_EQ(usage.find(host == Host::Windows ? "Użycie: WIRDAN.EXE"_cp : "Użycie: wirdan"_cp), 0u);
    EXPECT_NE(usage.find("--help, -h"), std::string::npos);
    EXPECT_NE(usage.find("--version"), std::string::npos);
    EXPECT_NE(usage.find("--restore [N]"), std::string::npos);
    // Comparing the two truths checks both directions: "/?" has to be listed for Windows and has
    // to be absent for POSIX.
    EXPECT_EQ(usage.find("/?") != std::string::npos, host == Host::Windows);
    // The line feed and the blanks tie a status to the start of a line of its own; a digit
    // somewhere else in the text would not pass.
    for (const char* status : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  64 "})
      EXPECT_NE(usage.find(status), std::string::npos) << status;
    // It fits the 80 columns of a console.
    std::size_t from = 0;
    // One turn measures one line: nl - from is its length without the line feed, at most 79. The
    // text is in code page 852, where a byte is a character, so bytes can be counted as columns.
    // Text after the last line feed is not measured.
    for (std::size_t nl; (nl = usage.find('\n', from)) != std::string::npos; from = nl + 1)
      EXPECT_LT(nl - from, 80u) << usage.substr(from, nl - from);
  }
}

// The first line has to be the name and the version with nothing after them, so a script can read
// it; the build follows further down.
TEST(ProgramCommandLine, TheVersionNamesTheProjectVersionAndTheBuild) {
  const std::string v = appsys::VersionText();
  // WIRDAN_VERSION is the macro this test was built with, so the program's library and the test
  // have to be built with the same value.
  EXPECT_EQ(v.find(std::string("wirdan ") + WIRDAN_VERSION + "\n"), 0u) << v;
  EXPECT_NE(v.find("kompilacja: "), std::string::npos) << v;
  EXPECT_EQ(v.back(), '\n');
}

// The answer begins with the program's name and ends with a line feed, ready to be written out as
// it is.
TEST(ProgramCommandLine, AProblemIsNamedInPolishWithTheArgument) {
  auto cl = Read({"--bogus"}, Host::Posix);
  // This text holds ASCII characters alone, which UTF-8 and code page 852 write with the same
  // bytes, so it needs no _cp; the next one does.
  EXPECT_EQ(appsys::ProblemText(cl), "wirdan: nieznana opcja: --bogus\n");
  cl = Read({"zażółć"}, Host::Posix);  // UTF-8 from the host, code page 852 in the text
  EXPECT_EQ(appsys::ProblemText(cl), std::string("wirdan: zbędny argument: zażółć\n"_cp));
}

}  // namespace
