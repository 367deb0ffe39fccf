// `wirdan --check` run as a user or a script starts it, in generated
// packages: it changes no file (bytes and modification times compared), its
// JSON lines parse one by one, and what it predicts is what a run then does.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dbf/table.h"
#include "platform/text/cp852.h"
#include "platform/value/value.h"
#include "support/hold_file.h"
#include "support/run_program.h"
#include "support/testsupport.h"
#include "tools/builder/package_builder.h"

using namespace platform::literals;

namespace {

namespace stdfs = std::filesystem;

std::string Utf8(std::string_view cp852) { return platform::cp852::ToUtf8(cp852); }

// Every file and folder under root: a file's bytes and modification time (a
// folder by its name alone: a file made in it shows as a new name).
struct Stamp {
  // The comparison takes in both members, so a file written again with the same bytes still counts
  // as changed through its time.
  std::string bytes;
  stdfs::file_time_type time;
  bool operator==(const Stamp&) const = default;
};
using Files = std::map<std::string, Stamp>;

// Names are kept relative to root with forward slashes, so two snapshots of one tree can be
// compared key by key. A folder gets a fixed text and a fixed time, since making or removing a
// file in it would alter its real one.
Files Now(const stdfs::path& root) {
  Files out;
  for (const auto& e : stdfs::recursive_directory_iterator(root))
    out[stdfs::relative(e.path(), root).generic_string()] = {
        e.is_regular_file() ? testsupport::ReadFile(e.path()) : std::string("(folder)"),
        e.is_regular_file() ? stdfs::last_write_time(e.path()) : stdfs::file_time_type{}};
  return out;
}
// Every file's time set an hour back first, so that a write would show.
Files Stamped(const stdfs::path& root) {
  // Without the hour's distance a write soon after the package was built could fall on the same
  // time stamp where the file system's clock is coarse.
  const auto past = stdfs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& e : stdfs::recursive_directory_iterator(root))
    if (e.is_regular_file()) stdfs::last_write_time(e.path(), past);
  return Now(root);
}
// Answers one line for each name that is gone, changed or new. An empty list means an untouched
// tree, and a failing test prints the names.
std::vector<std::string> Changed(const Files& before, const Files& after) {
  std::vector<std::string> out;
  for (const auto& [name, s] : before)
    if (!after.count(name)) out.push_back("gone: " + name);
    else if (!(after.at(name) == s)) out.push_back("changed: " + name);
  for (const auto& [name, s] : after)
    if (!before.count(name)) out.push_back("new: " + name);
  return out;
}

// Runs the program on the package in root. The tests below expect status 0 when nothing is left to
// do, 3 when the check found something and 1 when it could not be done, whichever form of output
// was asked for.
testsupport::ProgramResult Check(const stdfs::path& root, bool json) {
  std::vector<std::string> args = {"--check"};
  if (json) args.push_back("--json");
  return testsupport::RunProgram(testsupport::WirdanBinary(), root, "", args);
}

// Each line parsed on its own by Python's JSON reader, which must find an
// object with a known kind; answers, one line each, the members asked for
// of every object of that kind ("company table lpp kor_fisk" for
// duplicates, and so on), joined by blanks.
std::vector<std::string> Parsed(const std::string& jsonLines, const std::string& kind,
                                const std::vector<std::string>& members) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "lines.json", jsonLines);
  // The member names are put into the script as Python literals between single quotes, so they
  // must not hold a quote themselves.
  std::string list;
  for (const auto& m : members) list += "'" + m + "',";
  // A member that an object lacks is printed as None, and a JSON true as True. The expected texts
  // in the tests use these Python spellings.
  const std::string script =
      "import json,sys\n"
      "kinds={'start','base','company','register','duplicate','flagged','marks','counter','problem','summary'}\n"
      "for n,line in enumerate(open(sys.argv[1],encoding='utf-8')):\n"
      "  o=json.loads(line)\n"
      "  assert isinstance(o,dict) and o.get('kind') in kinds, (n,line)\n"
      "  if o['kind']==sys.argv[2]:\n"
      "    print(' '.join(str(o.get(m)) for m in [" + list + "]))\n";
  auto r = testsupport::RunProgram("/usr/bin/env", dir.path(), "",
                                   {"python3", "-c", script, (dir / "lines.json").string(), kind});
  // A line that does not parse, or an object of an unknown kind, ends the script with an error, so
  // the status catches it even when the caller asked for another kind.
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> out;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Reads a whole table into maps from field name to value. A table that does not exist gives an
// empty list, so the caller can loop over an archive that a run had no reason to make.
std::vector<std::map<std::string, platform::Value>> Records(const stdfs::path& table) {
  std::vector<std::map<std::string, platform::Value>> out;
  if (!stdfs::exists(table)) return out;
  auto t = platform::dbf::Table::Open(table.string(), false, true, {});
  if (!t) return out;
  // Record numbers start at 1, and the last one is RecCount itself.
  for (std::uint32_t r = 1; r <= t->RecCount(); ++r) {
    t->Read(r);
    std::map<std::string, platform::Value> rec;
    for (std::size_t f = 0; f < t->Fields().size(); ++f) rec[t->Fields()[f].name] = t->Get(static_cast<int>(f));
    out.push_back(rec);
  }
  t->Close();
  return out;
}

// std::to_string would write 41.000000, which could not equal the 41 taken from the JSON lines.
std::string Num(double d) { return platform::NumberToText(d); }

// The check first tells what it would do, then a real run does it. What the run left in the
// archives and counters is turned into lines of the same form as the prediction, and the two sets
// have to be equal. A last check has to find nothing more.
TEST(CheckMode, ChangesNothingAndPredictsWhatTheRunThenDoes) {
#ifdef _WIN32
  GTEST_SKIP() << "the JSON lines are parsed by the host's Python, which the Windows suite does not have";
#endif
  testsupport::TempDir dir;
  pkgbuild::Package p;
  p.companies = {pkgbuild::Generate(1, 40, 2, 2, 1), pkgbuild::Generate(2, 40, 0, 2, 2),
                 pkgbuild::Generate(3, 40, 1, 3, 1)};
  // Three companies have two counters each. This one needs no raising, which leaves the five that
  // are expected below.
  p.companies[1].p_lpp = 5000;  // high enough: left as it is
  pkgbuild::Build(dir.path(), p);
  // The snapshot is taken once the package is complete and before the first check, so both forms
  // of the check are covered by one comparison.
  const Files before = Stamped(dir.path());

  auto text = Check(dir.path(), false);
  auto json = Check(dir.path(), true);
  EXPECT_EQ(Changed(before, Now(dir.path())), std::vector<std::string>{});
  EXPECT_EQ(text.status, 3) << text.out << text.err;
  EXPECT_EQ(json.status, 3) << json.err;
  EXPECT_EQ(text.err + json.err, "");
  EXPECT_EQ(text.out.find(Utf8("Ktoś"_cp)), std::string::npos);
  EXPECT_NE(text.out.find("Firma nr 1: .\\firma1\\"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(Utf8("(Z) v_z.dbf: bez duplikatów"_cp)), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("licznik z_lpp (v_data.dbf): 41 -> 1040"), std::string::npos) << text.out;
  EXPECT_NE(text.out.rfind(Utf8("Podsumowanie: firm sprawdzonych: 3, wpisów do usunięcia: 14"_cp)), std::string::npos)
      << text.out;

  // The order of these members is the order in which the lines for the archived entries are put
  // together further down; a change here needs the same change there.
  const auto predicted = Parsed(json.out, "duplicate", {"company", "table", "lpp", "kor_fisk", "contractor"});
  const auto counters = Parsed(json.out, "counter", {"company", "field", "to"});
  EXPECT_EQ(Parsed(json.out, "summary", {"companies", "entries", "problems"}), std::vector<std::string>{"3 14 0"});
  EXPECT_EQ(predicted.size(), 14u);
  EXPECT_EQ(counters.size(), 5u);

  // The run that follows removes those entries (kept, marked, in the
  // archives) and raises those counters.
  auto run = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // Two removed entries can give the same line, and both have to count, so these are multisets. A
  // counter appears once per company and field, so a set is enough for it.
  std::multiset<std::string> removed, expected;
  std::set<std::string> raised;
  for (int n = 1; n <= 3; ++n) {
    const auto folder = dir / ("firma" + std::to_string(n));
    std::map<double, std::string> names;
    // The first record with a given number supplies the name; try_emplace leaves it in place if
    // the number comes again.
    for (const auto& d : Records(folder / "ks_dok.dbf")) names.try_emplace(d.at("LPP").number(), platform::AllTrim(d.at("NAZWA").text()));
    for (const char* table : {"v_p", "v_z"}) {
      for (const auto& e : Records(dir / "temp" / "usun" / ("firma" + std::to_string(n) + "_" + table + ".dbf"))) {
        // The byte 10 hex in field Z marks a removed entry; the other records of the archive are
        // passed over.
        if (e.at("Z").text() != std::string(1, '\x10')) continue;
        // Writes the entry as Parsed would: company, table, number, kor_fisk, contractor. A
        // purchase entry has no kor_fisk in the JSON, so the word None stands in its place. The
        // name is turned into UTF-8, the encoding of the JSON lines.
        removed.insert(std::to_string(n) + " " + table + ".dbf " + Num(e.at("LPP").number()) +
                       (std::string(table) == "v_p" ? " " + e.at("KOR_FISK").text() : " None") + " " +
                       Utf8(names[e.at("LPP_KS").number()]));
      }
    }
    // Both counters are in the first record of v_data.dbf; at(0) throws if the table came back
    // empty, which fails the test.
    const auto vdat = Records(folder / "v_data.dbf").at(0);
    const auto& company = p.companies[static_cast<std::size_t>(n - 1)];
    // A counter that differs from the value the package was built with has been raised by the run.
    // Its line holds the new value, to be matched with the "to" of the prediction.
    if (vdat.at("P_LPP").number() != company.p_lpp) raised.insert(std::to_string(n) + " p_lpp " + Num(vdat.at("P_LPP").number()));
    if (vdat.at("Z_LPP").number() != company.z_lpp) raised.insert(std::to_string(n) + " z_lpp " + Num(vdat.at("Z_LPP").number()));
  }
  expected.insert(predicted.begin(), predicted.end());
  EXPECT_EQ(removed, expected);
  EXPECT_EQ(raised, std::set<std::string>(counters.begin(), counters.end()));

  // Repaired, the package needs nothing more.
  auto after = Check(dir.path(), true);
  // The status falls from 3 to 0 once the entries are out and the counters are up, so a repaired
  // package can be told by the status alone.
  EXPECT_EQ(after.status, 0) << after.out;
  EXPECT_EQ(Parsed(after.out, "summary", {"entries", "counters", "problems"}), std::vector<std::string>{"0 0 0"});
}

// The package is spoilt in several ways and the check has to name each one, with its company and
// file, and leave all of it in place.
TEST(CheckMode, ReportsDamageAndLeftoversAndLeavesThemAsTheyAre) {
#ifdef _WIN32
  GTEST_SKIP() << "the JSON lines are parsed by the host's Python, which the Windows suite does not have";
#endif
  testsupport::TempDir dir;
  pkgbuild::Package p;
  p.companies = {pkgbuild::Generate(1, 30, 0, 2, 1), pkgbuild::Generate(2, 30, 0, 2, 1)};
  // Counters as high as 5000 need no raising, so they add no findings to those made below.
  for (auto& c : p.companies) c.p_lpp = c.z_lpp = 5000;
  pkgbuild::Build(dir.path(), p);
  const auto f1 = dir / "firma1", f2 = dir / "firma2";
  // Another program changed an entry number of the purchase register without
  // its index: the orders that read lpp no longer fit.
  {
    std::string bytes = testsupport::ReadFile(f1 / "v_z.dbf");
    // The table is opened just to learn where its records begin, and is closed again before the
    // file is written over.
    auto t = platform::dbf::Table::Open((f1 / "v_z.dbf").string(), false, true, {});
    // A dBASE record starts with a byte for the deletion mark; the 1 steps over it to the first
    // field of the first record.
    const std::size_t at = static_cast<std::size_t>(t->HeaderLength()) + 1;
    t->Close();
    // Ten characters take the place of ten, with the number set to the right, so the rest of the
    // file stays where it was.
    bytes.replace(at, 10, "   9000000");
    testsupport::WriteFile(f1 / "v_z.dbf", bytes);
  }
  // What interrupted runs leave, and a table cut short.
  testsupport::WriteFile(f1 / "v_p.dbf.777-1-18c2f00-1.tmp", "half");
  testsupport::WriteFile(f2 / "ks_dok.cdx.rebuild", "ks_dok.dbf\r\nks_dok.cdx\r\n");
  testsupport::WriteFile(f2 / "v_z.dbf.archive", "note");
  testsupport::WriteFile(dir / "temp" / "av_p.ntx", "old");
  stdfs::create_directories(dir / "temp" / "usun");
  testsupport::WriteFile(dir / "temp" / "usun" / "firma1_v_p.fpt.778-1-18c2f00-1.tmp", "half an archive");
  {
    // The header is left alone, so it now promises more data than the file holds; that is what
    // makes the table damaged.
    std::string bytes = testsupport::ReadFile(f2 / "vat_ptu.dbf");
    bytes.resize(bytes.size() - 7);
    testsupport::WriteFile(f2 / "vat_ptu.dbf", bytes);
  }
  // Taken after the damage is done, so the comparison shows whether the check itself touched the
  // leftovers or tried to mend them.
  const Files before = Stamped(dir.path());

  auto json = Check(dir.path(), true);
  auto text = Check(dir.path(), false);
  EXPECT_EQ(Changed(before, Now(dir.path())), std::vector<std::string>{});
  EXPECT_EQ(json.status, 3) << json.out << json.err;
  EXPECT_EQ(text.status, 3);
  auto problems = Parsed(json.out, "problem", {"company", "problem", "file"});
  // The file is the last of the three members, so it begins after the last blank. Its folder is
  // cut off and the bare name is compared.
  for (auto& l : problems) l = l.substr(0, l.rfind(' ') + 1) + stdfs::path(l.substr(l.rfind(' ') + 1)).filename().string();
  // Sorting makes the comparison independent of the order in which the check comes upon the
  // problems.
  std::sort(problems.begin(), problems.end());
  // The one altered number spoils two orders of v_z.cdx, so that file is listed twice, and the
  // list has the eight lines that the text's summary counts. The half-written archive lies in the
  // common temp folder but belongs to company 1; the old index there belongs to no company.
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "1 index_out_of_step v_z.cdx",  // lpp
                          "1 index_out_of_step v_z.cdx",  // dat
                          "1 temporary firma1_v_p.fpt.778-1-18c2f00-1.tmp",
                          "1 temporary v_p.dbf.777-1-18c2f00-1.tmp",
                          "2 archive_note v_z.dbf.archive",
                          "2 damaged_table vat_ptu.dbf",
                          "2 rebuild_note ks_dok.cdx.rebuild",
                          "None temp_index av_p.ntx",
                      }))
      << json.out;
  EXPECT_NE(text.out.find(Utf8("zlecenie LPP: klucze nie odpowiadają rekordom tabeli"_cp)), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(Utf8("tabela nie daje się odczytać"_cp)), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(Utf8("problemów: 8"_cp)), std::string::npos) << text.out;
}

// The failure is reported on standard error in both forms, so with "--json" too it does not get
// mixed into the lines meant for a script.
TEST(CheckMode, AFailureGoesToStandardErrorAndWritesNoLog) {
  testsupport::TempDir dir;
  pkgbuild::Package p;
  p.basePath = "dane\\";
  p.companies = {pkgbuild::Generate(1, 10, 1, 2, 0)};
  pkgbuild::Build(dir.path(), p);
  // baza.dbf still names "dane\" after the folder has been renamed, so the path it gives leads
  // nowhere.
  stdfs::rename(dir / "dane", dir / "gone");
  const Files before = Stamped(dir.path());
  for (bool json : {false, true}) {
    auto r = Check(dir.path(), json);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(Utf8("Ścieżka z pliku baza.dbf nie wskazuje istniejącego folderu: dane\\"_cp)), std::string::npos)
        << r.err;
    // The check stops at the path, before the first company is reached.
    EXPECT_EQ(r.out.find("Firma nr"), std::string::npos);
  }
  EXPECT_EQ(Changed(before, Now(dir.path())), std::vector<std::string>{}) << "no error log, nothing else";
}

#ifndef _WIN32
// A base table held by another program (someone works in the package) is
// read all the same on POSIX, where a lock keeps out only those who ask for
// one; the first line says so.
TEST(CheckMode, ReadsWhileSomeoneWorksInThePackageAndSaysSoFirst) {
  testsupport::TempDir dir;
  pkgbuild::Package p;
  p.companies = {pkgbuild::Generate(1, 20, 1, 2, 0)};
  pkgbuild::Build(dir.path(), p);
  const Files before = Stamped(dir.path());
  testsupport::HeldFile held(dir / "baza.dbf");
  // Without a held lock the rest would test an ordinary check and prove nothing about a package in
  // use.
  ASSERT_TRUE(held.Held());
  auto text = Check(dir.path(), false);
  auto json = Check(dir.path(), true);
  // The check must leave the companies' tables free for the person at work; the lock held here is
  // on baza.dbf alone.
  EXPECT_TRUE(testsupport::AnotherProgramCanUse(dir / "firma1" / "v_p.dbf"));
  held.Release();
  EXPECT_EQ(text.status, 3) << text.out << text.err;
  // The text up to the first line feed has to be the notice and nothing else, so the user reads it
  // before any finding.
  EXPECT_EQ(text.out.substr(0, text.out.find('\n')),
            Utf8("UWAGA: ktoś pracuje w programie (baza.dbf jest zajęta); kontrola tylko czyta"_cp));
  EXPECT_NE(text.out.find(Utf8("wpisów do usunięcia: 2"_cp)), std::string::npos) << text.out;
  // The same notice for a script is the member in_use of the start object, a JSON true that Python
  // prints as True.
  EXPECT_EQ(Parsed(json.out, "start", {"in_use"}), std::vector<std::string>{"True"});
  EXPECT_EQ(Changed(before, Now(dir.path())), std::vector<std::string>{});
}
#endif

}  // namespace
