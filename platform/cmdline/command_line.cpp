/*
 * Turns an argument list into a CommandLine in one pass from left to right, matching each argument
 * against the caller's table by exact, case-sensitive spelling. Read tries a mode first, then a
 * modifier, then the "--name=N" form, and last a number for the mode just before it. Modifiers are
 * only collected during the pass and are checked against the chosen mode at the end.
 */
#include "platform/cmdline/command_line.h"

#include <algorithm>

namespace platform::cmdline {
namespace {

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Up to nine digits, so that every operand fits.
std::optional<long> Number(const std::string& s) {
  // Only plain digits pass, so "007" gives 7, while an empty text, a sign or a tenth digit gives
  // no number.
  if (s.empty() || s.size() > 9) return std::nullopt;
  long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool LooksLikeOption(const std::string& arg, Host host) {
  // A lone "-" is not an option, so Read reports it as a stray argument.
  if (arg.size() > 1 && arg[0] == '-') return true;
  return host == Host::Windows && arg.size() > 1 && arg[0] == '/';
}

const ModeOption* ModeSpelled(const std::vector<ModeOption>& table, const std::string& arg, Host host) {
  for (const auto& m : table)
    if (Contains(m.spellings, arg) || (host == Host::Windows && Contains(m.windowsSpellings, arg))) return &m;
  return nullptr;
}

// Asks whether some mode allows the modifier, not whether the chosen one does, as the mode may
// still follow.
bool IsModifier(const std::vector<ModeOption>& table, const std::string& arg) {
  return std::any_of(table.begin(), table.end(), [&](const ModeOption& m) { return Contains(m.modifiers, arg); });
}

}  // namespace

Host ThisHost() {
#ifdef _WIN32
  return Host::Windows;
#else
  return Host::Posix;
#endif
}

bool CommandLine::Has(const std::string& modifier) const { return Contains(modifiers, modifier); }

CommandLine Read(const std::vector<ModeOption>& table, const std::vector<std::string>& args, Host host) {
  CommandLine cl;
  const ModeOption* chosen = nullptr;
  // The mode just read when it may still take its number from the next argument.
  const ModeOption* awaitingNumber = nullptr;

  auto fail = [&](Problem p, const std::string& arg) {
    // A failed result starts afresh, so no mode, number or modifier read earlier reaches the
    // caller along with the problem.
    CommandLine failed;
    failed.problem = p;
    failed.argument = arg;
    return failed;
  };
  // Takes the mode (and its number, when it has one here); false on a conflict.
  auto take = [&](const ModeOption& m, std::optional<long> number) {
    // Modes are compared by their table entry, so "-h" after "--help" is no conflict when both are
    // spellings of one entry.
    if (chosen && chosen != &m) return Problem::TwoModes;
    if (number && cl.number && *cl.number != *number) return Problem::TwoNumbers;
    chosen = &m;
    cl.mode = m.id;
    if (number) cl.number = number;
    return Problem::None;
  };

  for (const auto& arg : args) {
    // The wait lasts for one argument only: in "--name --json 5" the 5 is stray.
    const ModeOption* waiting = awaitingNumber;
    awaitingNumber = nullptr;
    if (LooksLikeOption(arg, host)) {
      if (const ModeOption* m = ModeSpelled(table, arg, host)) {
        if (Problem p = take(*m, std::nullopt); p != Problem::None) return fail(p, arg);
        if (m->optionalNumber) awaitingNumber = m;
        continue;
      }
      if (IsModifier(table, arg)) {
        if (!cl.Has(arg)) cl.modifiers.push_back(arg);
        continue;
      }
      const auto eq = arg.find('=');
      if (eq != std::string::npos) {
        const ModeOption* m = ModeSpelled(table, arg.substr(0, eq), host);
        if (m && m->optionalNumber) {
          auto n = Number(arg.substr(eq + 1));
          if (!n) return fail(Problem::BadNumber, arg);
          if (Problem p = take(*m, n); p != Problem::None) return fail(p, arg);
          continue;
        }
      }
      return fail(Problem::UnknownOption, arg);
    }
    if (waiting) {
      if (auto n = Number(arg)) {
        if (Problem p = take(*waiting, n); p != Problem::None) return fail(p, arg);
        continue;
      }
    }
    return fail(Problem::StrayArgument, arg);
  }

  // Checked after the loop because a modifier may stand before its mode.
  for (const auto& mod : cl.modifiers)
    if (!chosen || !Contains(chosen->modifiers, mod)) return fail(Problem::ModifierWithoutMode, mod);
  return cl;
}

}  // namespace platform::cmdline
