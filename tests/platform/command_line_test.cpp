// The command-line reader's rules for what a program's table may hold beyond
// plain options: a mode with an optional number and a modifier that belongs
// to one mode.
#include "platform/cmdline/command_line.h"

#include <gtest/gtest.h>

namespace cmdline = platform::cmdline;
using cmdline::Host;
using cmdline::Problem;

namespace {

// Numbering starts at 1, which leaves 0 for the rows below where no mode may come out.
enum { kPreview = 1, kUndo = 2, kHelp = 3 };

// The bool lets a mode take a number and the last list names its modifiers, so here only kUndo
// takes a number and only kPreview accepts "--json".
const std::vector<cmdline::ModeOption> kTable = {
    {kPreview, {"--preview"}, {}, false, {"--json"}},
    {kUndo, {"--undo"}, {}, true, {}},
    {kHelp, {"--help"}, {"/?"}, false, {}},
};

TEST(CommandLineReader, NumbersAndModifiersGoOnlyWhereTheTableAllowsThem) {
  struct Case {
    std::vector<std::string> args;
    int mode;
    // Empty is not the same as 0: a bare "--undo" must leave it empty, and so must every refused
    // command line.
    std::optional<long> number;
    // Stays false on a refused line even when "--json" was among its arguments, as in the last
    // row.
    bool json;
    Problem problem;
    // The offending argument exactly as typed, "--undo=13" rather than "13"; empty when there is
    // no problem.
    std::string argument;
  };
  // A modifier may come before its mode, so it can be judged only once the modes are known: the
  // last row reports the second mode, not the earlier "--json". Repeating a mode with the same
  // number is accepted, while 12 followed by 13 is TwoNumbers.
  const Case cases[] = {
      {{"--preview"}, kPreview, {}, false, Problem::None, ""},
      {{"--preview", "--json"}, kPreview, {}, true, Problem::None, ""},
      {{"--json", "--preview"}, kPreview, {}, true, Problem::None, ""},
      {{"--json", "--preview", "--json"}, kPreview, {}, true, Problem::None, ""},
      {{"--json"}, 0, {}, false, Problem::ModifierWithoutMode, "--json"},
      {{"--undo", "--json"}, 0, {}, false, Problem::ModifierWithoutMode, "--json"},
      // The number is optional, in the next argument or after "=".
      {{"--undo"}, kUndo, {}, false, Problem::None, ""},
      {{"--undo", "12"}, kUndo, 12, false, Problem::None, ""},
      {{"--undo=12"}, kUndo, 12, false, Problem::None, ""},
      {{"--undo", "007"}, kUndo, 7, false, Problem::None, ""},
      {{"--undo", "12", "--undo"}, kUndo, 12, false, Problem::None, ""},
      {{"--undo=12", "--undo", "12"}, kUndo, 12, false, Problem::None, ""},
      {{"--undo", "12", "--undo=13"}, 0, {}, false, Problem::TwoNumbers, "--undo=13"},
      {{"--undo", "12", "13"}, 0, {}, false, Problem::StrayArgument, "13"},
      {{"--undo", "x"}, 0, {}, false, Problem::StrayArgument, "x"},
      {{"--undo", "-1"}, 0, {}, false, Problem::UnknownOption, "-1"},
      {{"--undo", "1234567890"}, 0, {}, false, Problem::StrayArgument, "1234567890"},
      {{"--undo="}, 0, {}, false, Problem::BadNumber, "--undo="},
      {{"--undo=1x"}, 0, {}, false, Problem::BadNumber, "--undo=1x"},
      {{"--preview=1"}, 0, {}, false, Problem::UnknownOption, "--preview=1"},
      // Only a mode that takes a number takes the argument after it.
      {{"--preview", "12"}, 0, {}, false, Problem::StrayArgument, "12"},
      {{"12", "--undo"}, 0, {}, false, Problem::StrayArgument, "12"},
      {{"--undo", "--preview"}, 0, {}, false, Problem::TwoModes, "--preview"},
      {{"--undo", "3", "--json", "--preview"}, 0, {}, false, Problem::TwoModes, "--preview"},
  };
  for (const auto& c : cases) {
    // Brackets keep argument borders visible in a failure: [--undo][12] against [--undo=12].
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    auto cl = cmdline::Read(kTable, c.args, Host::Posix);
    EXPECT_EQ(cl.problem, c.problem);
    EXPECT_EQ(cl.argument, c.argument);
    EXPECT_EQ(cl.mode, c.mode);
    EXPECT_EQ(cl.number, c.number);
    EXPECT_EQ(cl.Has("--json"), c.json);
  }
}

}  // namespace
