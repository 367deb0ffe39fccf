// A program's command line read against the table of the options it takes.
// Each option of the table chooses a mode; a mode may take a number as an
// optional operand (the next argument, or "--name=N") and may allow modifier
// options beside it (given in any order). The reader knows no program: the
// program's table names its modes by its own ids, and the program turns a
// problem into its own words.
//
// The rules: at most one mode (a mode given again is the same mode, unless it
// brings a second, different number); a modifier only beside a mode that
// allows it; anything else that looks like an option is unknown, and any other
// argument is stray. The first problem from the left is the one reported.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::cmdline {

enum class Host { Posix, Windows };
// The host the program was built for.
Host ThisHost();

struct ModeOption {
  int id = 0;                                 // the program's id of the mode (not 0)
  std::vector<std::string> spellings;         // "--help", "-h"
  std::vector<std::string> windowsSpellings;  // accepted on Windows only: "/?"
  bool optionalNumber = false;                // "--name N" or "--name=N", N digits
  std::vector<std::string> modifiers;         // "--json"
};

enum class Problem {
  None,
  UnknownOption,        // looks like an option, is none of the table's
  StrayArgument,        // not an option, and no operand where it stands
  TwoModes,             // a second, different mode
  ModifierWithoutMode,  // a modifier beside no mode that allows it
  TwoNumbers,           // a mode given again with another number
  BadNumber,            // "--name=" followed by something other than digits
};

struct CommandLine {
  int mode = 0;  // 0: no mode was given (the plain run)
  std::optional<long> number;
  std::vector<std::string> modifiers;  // each once, in the order first given
  Problem problem = Problem::None;
  std::string argument;  // the argument the problem is about

  bool Has(const std::string& modifier) const;
};

CommandLine Read(const std::vector<ModeOption>& table, const std::vector<std::string>& args, Host host);

}  // namespace platform::cmdline
