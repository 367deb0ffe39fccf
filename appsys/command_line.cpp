/*
 * Parses the arguments against one option table and answers on the standard streams the command
 * lines that need no run. ReadCommandLine passes the table and the arguments to the platform's
 * parser; AnswerCommandLine takes the parsed result and gives back a status, or nothing when the
 * caller is to go on. The text functions only build strings, and the host passed in decides the
 * program name and the help spellings shown.
 */
#include "appsys/command_line.h"

#include <utility>

#include "platform/console/standard_text.h"
#include "platform/text/cp852.h"

// The build, found when the build folder was configured.
#ifndef WIRDAN_BUILD_COMMIT
#define WIRDAN_BUILD_COMMIT "unknown"
#endif
#ifndef WIRDAN_BUILD_TARGET
#define WIRDAN_BUILD_TARGET "unknown"
#endif

using namespace platform::literals;
namespace cmdline = platform::cmdline;

namespace appsys {
namespace {

std::string ProgramName(cmdline::Host host) { return host == cmdline::Host::Windows ? "WIRDAN.EXE" : "wirdan"; }

}  // namespace

const std::vector<cmdline::ModeOption>& ProgramOptions() {
  // Built on the first call and kept, so the returned reference stays valid. UsageText has its own
  // list, so a new option needs an entry in both.
  static const std::vector<cmdline::ModeOption> table = {
      {kHelp, {"--help", "-h"}, {"/?"}, false, {}},
      {kVersion, {"--version"}, {}, false, {}},
      {kCheck, {"--check"}, {}, false, {"--json"}},
      {kRestore, {"--restore"}, {}, true, {}},
  };
  return table;
}

cmdline::CommandLine ReadCommandLine(int argc, const char* const* argv, cmdline::Host host) {
  std::vector<std::string> args;
  // Starts at 1 to leave out the program's name: "wirdan --restore 3" gives "--restore" and "3".
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return cmdline::Read(ProgramOptions(), args, host);
}

std::string UsageText(cmdline::Host host) {
  const std::string name = ProgramName(host);
  // Each option's spellings and what it does, in the order of the table.
  const std::vector<std::pair<std::string, std::string>> options = {
      {host == cmdline::Host::Windows ? "--help, -h, /?" : "--help, -h", std::string("wypisuje ten opis"_cp)},
      {"--version", std::string("wypisuje wersję i kompilację programu"_cp)},
      {"--check", std::string("sprawdza, co naprawa by zmieniła, niczego nie zapisując"_cp)},
      {"--check --json", std::string("to samo jako jeden obiekt JSON w wierszu (dla skryptów)"_cp)},
      {"--restore [N]", std::string("cofa naprawy firmy N (bez N: wszystkich firm): wraca do\n"_cp) +
                            std::string(20, ' ') +
                            std::string("rejestrów zapisy z temp\\usun\\, dokumenty tracą oznaczenia"_cp)},
  };
  std::string s;
  s += std::string("Użycie: "_cp) + name + " [opcja]\n";
  s += "\n";
  s += std::string("Uruchomiony bez opcji w głównym folderze programu księgowego (tam, gdzie\n"_cp);
  s += std::string("leży baza.dbf) naprawia rejestry VAT wszystkich firm: usuwa powtórzone\n"_cp);
  s += std::string("zapisy z v_p.dbf i v_z.dbf (kopie trafiają do temp\\usun\\), oznacza ich\n"_cp);
  s += std::string("dokumenty w ks_dok.dbf, pakuje rejestry, odbudowuje ich indeksy i podnosi\n"_cp);
  s += std::string("liczniki w v_data.dbf. Listę naprawionych firm zapisuje w temp\\raport.txt.\n"_cp);
  s += "\n";
  s += "Opcje:\n";
  // Descriptions start after 20 characters: two spaces and the spelling padded to 18, so
  // "--version" (9 characters) gets 9 more. A spelling of 18 or more gets one space, which also
  // keeps the unsigned subtraction from wrapping. The second line of --restore has its own 20
  // spaces and must follow any change of width.
  for (const auto& [spellings, what] : options)
    s += "  " + spellings + std::string(spellings.size() < 18 ? 18 - spellings.size() : 1, ' ') + what + "\n";
  s += "\n";
  // The statuses are plain text here; 64 repeats kUsageStatus and must change with it.
  s += std::string("Kod wyjścia:\n"_cp);
  s += std::string("  0   naprawa (lub cofnięcie naprawy) zakończona, albo wypisany opis lub wersja\n"_cp);
  s += std::string("  1   błąd w czasie pracy: opisany w okienku i w temp\\error.log\n"_cp);
  s += std::string("  2   ktoś pracuje w programie (baza.dbf zajęta): niczego nie zmieniono\n"_cp);
  s += std::string("  3   (--check) naprawa coś by zmieniła albo coś jest uszkodzone\n"_cp);
  s += std::string("  64  nieznana opcja lub zbędny argument: niczego nie zmieniono\n"_cp);
  return s;
}

std::string VersionText() {
  return "wirdan " + std::string(WIRDAN_VERSION) + "\n" + std::string("kompilacja: "_cp) + WIRDAN_BUILD_COMMIT +
         " (" + WIRDAN_BUILD_TARGET + ")\n";
}

std::string ProblemText(const cmdline::CommandLine& cl) {
  // Converted first, because the literals joined to it are already in code page 852 and one line
  // must not mix encodings.
  const std::string arg = platform::cp852::FromUtf8(cl.argument);
  std::string what;
  switch (cl.problem) {
    // Without a problem the result is empty, with neither the "wirdan: " prefix nor a line end.
    case cmdline::Problem::None: return {};
    case cmdline::Problem::UnknownOption: what = std::string("nieznana opcja: "_cp) + arg; break;
    case cmdline::Problem::StrayArgument: what = std::string("zbędny argument: "_cp) + arg; break;
    case cmdline::Problem::TwoModes: what = std::string("opcja "_cp) + arg + std::string(" razem z inną, która się z nią wyklucza"_cp); break;
    case cmdline::Problem::ModifierWithoutMode: what = std::string("opcja "_cp) + arg + std::string(" bez opcji, do której należy"_cp); break;
    case cmdline::Problem::TwoNumbers: what = std::string("drugi, inny numer: "_cp) + arg; break;
    case cmdline::Problem::BadNumber: what = std::string("to nie jest numer: "_cp) + arg; break;
  }
  return "wirdan: " + what + "\n";
}

std::optional<int> AnswerCommandLine(const cmdline::CommandLine& cl, cmdline::Host host) {
  using platform::console::StandardStream;
  using platform::console::WriteStandardText;
  // The problem is tested before the mode, so even a kHelp command line with a problem gets status
  // 64 and standard error.
  if (cl.problem != cmdline::Problem::None) {
    WriteStandardText(StandardStream::Error, ProblemText(cl) + "\n" + UsageText(host));
    return kUsageStatus;
  }
  switch (cl.mode) {
    case kHelp: WriteStandardText(StandardStream::Output, UsageText(host)); return 0;
    case kVersion: WriteStandardText(StandardStream::Output, VersionText()); return 0;
    // kRun, kCheck and kRestore end here. The empty result differs from 0, which main would take
    // as an answer and return at once.
    default: return std::nullopt;
  }
}

}  // namespace appsys
