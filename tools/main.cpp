// wirdan-pkgbuild: writes a sample package of the accounting package.
//
//   wirdan-pkgbuild --out DIR [--companies N] [--entries N] [--duplicates N]
//                   [--group-size N] [--predeleted N] [--base-path TEXT] [--first N]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tools/builder/package_builder.h"

namespace {
void Usage() {
  std::fprintf(stderr,
               "usage: wirdan-pkgbuild --out DIR [--companies N] [--entries N] [--duplicates N]\n"
               "                       [--group-size N] [--predeleted N] [--base-path TEXT] [--first N]\n");
}

// Takes the whole text as a decimal number from 0 to 100000000 and leaves out unchanged on
// failure. The cap keeps the cast within int, and lets main add two parsed values without
// overflow.
bool ParseInt(const char* text, int& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!end || *end != '\0' || v < 0 || v > 100000000) return false;
  out = static_cast<int>(v);
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  std::string out;
  // With only --out given, companies 1 to 3 are made: 1 and 3 get two duplicate groups of two, 2
  // gets none, since the parity of the number decides.
  int companies = 3, entries = 100, duplicates = 2, groupSize = 2, predeleted = 1, first = 1;
  pkgbuild::Package package;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Options come strictly in pairs, so a lone last argument ends here with the usage text.
    if (i + 1 >= argc) {
      Usage();
      return 2;
    }
    const char* value = argv[++i];
    bool ok = true;
    if (arg == "--out") out = value;
    else if (arg == "--companies") ok = ParseInt(value, companies);
    else if (arg == "--entries") ok = ParseInt(value, entries);
    else if (arg == "--duplicates") ok = ParseInt(value, duplicates);
    else if (arg == "--group-size") ok = ParseInt(value, groupSize);
    else if (arg == "--predeleted") ok = ParseInt(value, predeleted);
    else if (arg == "--first") ok = ParseInt(value, first);
    else if (arg == "--base-path") package.basePath = value;
    else ok = false;
    // An unknown option name and a rejected number both end up here.
    if (!ok) {
      std::fprintf(stderr, "wirdan-pkgbuild: bad argument %s %s\n", arg.c_str(), value);
      Usage();
      return 2;
    }
  }
  // The last company number may not pass 1000: --first 998 with three companies fits, 999 does
  // not.
  if (out.empty() || first < 1 || first + companies - 1 > 1000 || groupSize < 2) {
    Usage();
    return 2;
  }
  // Every other company has duplicates, so a demo shows both outcomes.
  for (int n = first; n < first + companies; ++n)
    package.companies.push_back(pkgbuild::Generate(n, entries, (n % 2 == 1) ? duplicates : 0, groupSize, predeleted));
  try {
    pkgbuild::Build(out, package);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wirdan-pkgbuild: %s\n", e.what());
    // Exit status 1 means the build failed; 2 is kept for command line errors.
    return 1;
  }
  std::printf("package written to %s: %d companies, %d entries each\n", out.c_str(), companies, entries);
  return 0;
}
