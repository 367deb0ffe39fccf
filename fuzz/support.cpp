/*
 * Prepares one process for many fuzz inputs and checks what the engine makes of them. Setup comes
 * first, because the other helpers place their files in the folder it creates and rely on the
 * engines it starts. The folder, the failure count and the sample tables last for the whole
 * process, so they carry over from one input to the next. A broken rule goes to Violation, which
 * does not return.
 */
#include "fuzz/support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "dbesys/dbesys.h"
#include "platform/collation/collation.h"
#include "platform/console/console.h"
#include "platform/dbf/table.h"
#include "platform/error/error.h"
#include "platform/index/order.h"
#include "platform/workarea/area.h"
#include "platform/workarea/workarea.h"

namespace fuzz {

namespace {

std::size_t failures = 0;
std::filesystem::path folder;
std::vector<std::string> sampleRecords;

void RemoveFolder() {
  // Error codes are used throughout because an exception leaving an exit handler would end the
  // process. The current folder is moved away first, so that the one being removed is not in use.
  std::error_code ec;
  std::filesystem::current_path(std::filesystem::temp_directory_path(ec), ec);
  if (!folder.empty()) std::filesystem::remove_all(folder, ec);
}

}  // namespace

void Setup() {
  // Targets call this for every input; only the first call does the work.
  static bool done = false;
  if (done) return;
  done = true;
  std::string pattern = (std::filesystem::temp_directory_path() / "wirdan-fuzz-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so the pattern must be a writable string and
  // holds the folder's real name afterwards.
  if (!::mkdtemp(pattern.data())) Violation("cannot make a working folder");
  folder = pattern;
  std::filesystem::current_path(folder);
  std::atexit(RemoveFolder);
  platform::ConsoleSelectBackend(platform::ConsoleBackend::Headless);
  platform::ErrorBlock([](const platform::ErrorPtr&) {
    ++failures;
    return platform::Value(false);
  });
  dbeSys();
}

std::size_t FailureCount() { return failures; }

void WriteFile(const std::string& relative, std::string_view bytes) {
  std::filesystem::path p = folder / relative;
  std::filesystem::create_directories(p.parent_path());
  // A new file rather than the old one cut short: the file system then does
  // not flush the old contents first.
  std::error_code ec;
  std::filesystem::remove(p, ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Violation("cannot write " + p.string());
}

std::uint32_t MakeSampleTable(const std::string& stem) {
  // A table is built once for each stem and not restored later, so a target that altered it would
  // pass the change on to the following inputs.
  static std::map<std::string, std::uint32_t> made;
  if (auto it = made.find(stem); it != made.end()) return it->second;
  using platform::Value;
  const std::vector<platform::dbf::FieldDef> fields = {
      {"LPP", 'N', 10, 0}, {"KOR_FISK", 'C', 1, 0}, {"Z", 'C', 1, 0},     {"LPP_KS", 'N', 10, 0},
      {"DATA", 'D', 8, 0}, {"MC", 'C', 2, 0},       {"RMC", 'C', 2, 0},   {"NAZWA", 'C', 30, 0},
      {"NETTO", 'N', 12, 2}, {"FLAGA", 'L', 1, 0}, {"KOD", 'C', 5, 0},    {"KWOTA", 'N', 12, 2}};
  auto t = platform::dbf::Table::Create(stem + ".dbf", fields);
  if (!t) Violation("cannot create the sample table");
  const char* names[] = {"Zakład Łódź", "ąbc", "Firma", "ŻUK", "", "Ósemka", "zz"};
  const std::uint32_t count = 120;
  for (std::uint32_t i = 1; i <= count; ++i) {
    t->Append();
    // The values run 7, 14, 21, 5 and repeat after 23 records, so the 120 records give unsorted
    // keys with duplicates.
    t->Put(0, Value(static_cast<double>((i * 7) % 23)));
    t->Put(1, Value(std::string(i % 3 ? " " : "K")));
    t->Put(2, Value(std::string(i % 2 ? "A" : "B")));
    t->Put(3, Value(static_cast<double>(40 - i)));
    // Every ninth record keeps an empty date. Days stop at 28, so that each one exists in any
    // month.
    if (i % 9) t->Put(4, Value(platform::Date::FromYmd(2023, 1 + i % 12, 1 + i % 28)));
    t->Put(5, Value(std::string(i % 4 ? "01" : "12")));
    t->Put(6, Value(std::string(i % 5 ? "02" : "11")));
    t->Put(7, Value(std::string(names[i % 7])));
    t->Put(8, Value(i % 6 ? i * 12.5 : -3.25 * i));
    t->Put(9, Value(i % 3 == 0));
    t->Put(10, Value(std::string(i % 4 ? "A1" : "00012")));
    t->Put(11, Value(i % 5 ? 1.25 * i - 20 : 0.0));
    // Every seventh record is flagged, 17 of the 120, which gives a condition such as !deleted()
    // something to leave out.
    if (i % 7 == 0) t->SetDeleted(true);
  }
  t->Close();
  // The records do not depend on the stem, so those of the first table made serve for all.
  if (sampleRecords.empty()) {
    auto r = platform::dbf::Table::Open(stem + ".dbf", false, true, {});
    if (!r) Violation("cannot read the sample table");
    const std::size_t len = static_cast<std::size_t>(r->RecordLength());
    r->Scan([len](std::uint32_t, const char* rec) { sampleRecords.emplace_back(rec, len); });
  }
  made[stem] = count;
  return count;
}

const std::vector<std::string>& SampleRecords() { return sampleRecords; }

void Violation(const std::string& what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
  std::fflush(stderr);
  // abort runs no exit handlers, so the working folder stays on disk after a violation.
  std::abort();
}

void CheckOrdersOfCurrentArea() {
  platform::workarea::WorkArea* a = platform::workarea::Current();
  if (!a) return;
  const std::uint32_t last = a->LastRec();
  const auto& weights = platform::CurrentWeights();
  // The order in control after the open first, then every order that can be
  // put in control by its name (a name of blanks, say, cannot).
  std::vector<int> visit;
  if (a->focus >= 0) visit.push_back(a->focus);
  for (int k = 0; k < static_cast<int>(a->orders.size()); ++k)
    if (k != a->focus) visit.push_back(k);
  for (std::size_t v = 0; v < visit.size(); ++v) {
    const int k = visit[v];
    const std::string name = a->orders[static_cast<std::size_t>(k)].order.Info().name;
    // Focus and a walk read the keys of an order still in its file.
    if (v > 0 || a->focus != k) {
      // An order is skipped when its name leads to a different one, as can happen when two orders
      // share a name.
      if (!platform::OrdSetFocus(name) || a->focus != k) continue;
    }
    platform::DbGoTop();
    const platform::workarea::AreaOrder* o = a->Focus();
    if (!o) Violation("order " + name + " has no focus");
    const auto& info = o->order.Info();
    const auto& keys = o->order.Keys();
    const std::size_t n = keys.size();
    // The keys lie end to end in one buffer, so 120 keys of 10 bytes need exactly 1200. This must
    // hold before key(i) is used below.
    if (keys.keyLen != info.keyLen || keys.keys.size() != n * static_cast<std::size_t>(keys.keyLen))
      Violation("order " + name + ": key list does not match its key length");
    for (std::size_t i = 0; i < n; ++i) {
      if (keys.recnos[i] < 1 || keys.recnos[i] > last)
        Violation("order " + name + ": record number " + std::to_string(keys.recnos[i]) +
                  " outside the table of " + std::to_string(last));
      if (i == 0) continue;
      int c = platform::index::CompareKeys(info.keyType, weights, keys.key(i - 1), keys.key(i),
                                           static_cast<std::size_t>(keys.keyLen));
      // A positive result means that the earlier key sorts after the later one. Equal keys pass in
      // both directions, and a descending order fails on a negative result instead.
      if (info.descending ? c < 0 : c > 0)
        Violation("order " + name + ": key " + std::to_string(i) + " out of order");
    }
    // A walk along the order stays on records of the table and ends.
    std::size_t steps = 0;
    for (platform::DbGoTop(); !platform::Eof(); platform::DbSkip()) {
      const std::uint32_t r = platform::RecNo();
      if (r < 1 || r > last) Violation("walk along " + name + " reached record " + std::to_string(r));
      // The limit turns an endless walk into a report: with 120 keys, step 122 aborts.
      if (++steps > n + 1) Violation("walk along " + name + " does not end");
    }
    platform::DbGoBottom();
    // Only up to three records are tried backwards from the bottom, unlike the full walk forwards.
    for (int back = 0; back < 3 && !platform::Bof(); ++back) {
      const std::uint32_t r = platform::RecNo();
      // At end of file, as with an order that holds no keys, the record number may lie past the
      // last record, so it is not checked there.
      if (!platform::Eof() && (r < 1 || r > last))
        Violation("walk back along " + name + " reached record " + std::to_string(r));
      platform::DbSkip(-1);
    }
  }
}

}  // namespace fuzz
