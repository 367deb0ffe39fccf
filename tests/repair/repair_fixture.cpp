/*
 * Writes a package into a temporary folder, runs the repair on it inside the test process and
 * reads the resulting tables and indexes back. Build comes before Run: it resets the platform
 * state, writes the files and installs the error handler last. That state is shared by the whole
 * process, so it is also reset around each test. Errors the handler does not answer itself gather
 * in reported_, where a test can look at them after Run.
 */
#include "repair/repair_fixture.h"

#include <algorithm>


#include "platform/console/console.h"
#include "platform/console/dialogs.h"
#include "platform/dbf/table.h"
#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/index/cdx.h"
#include "platform/settings/settings.h"
#include "platform/workarea/workarea.h"
#include "app/run/run.h"
#include "dbesys/dbesys.h"

namespace repairtest {

// Throws when the table does not open, so that a failure cannot pass for an empty table.
std::vector<RawRecord> ReadRaw(const std::filesystem::path& table) {
  auto t = platform::dbf::Table::Open(table.string(), false);
  if (!t) throw std::runtime_error("cannot open " + table.string());
  std::vector<RawRecord> out;
  // Record numbers start at 1. The bytes are copied out before the next Read reuses the buffer.
  for (std::uint32_t i = 1; i <= t->RecCount(); ++i) {
    t->Read(i);
    out.push_back({t->IsDeleted(), std::string(t->Buffer(), t->RecordLength())});
  }
  t->Close();
  return out;
}

// Each record must be longer than kMarkerOffset. Sorting makes the comparison blind to physical
// order, yet equal entries all stay in the list, so a lost or doubled one still shows.
std::vector<std::string> EntriesAsSuch(const std::vector<RawRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) {
    std::string b = r.bytes;
    b[0] = ' ';
    b[kMarkerOffset] = ' ';
    out.push_back(b);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::map<std::string, platform::Value>> ReadRecords(const std::filesystem::path& table) {
  return ReadRecords(table.string());
}

std::vector<std::map<std::string, platform::Value>> ReadRecords(const std::string& systemPath) {
  auto t = platform::dbf::Table::Open(systemPath, false);
  if (!t) throw std::runtime_error("cannot open " + systemPath);
  std::vector<std::map<std::string, platform::Value>> out;
  for (std::uint32_t i = 1; i <= t->RecCount(); ++i) {
    t->Read(i);
    std::map<std::string, platform::Value> rec;
    for (std::size_t f = 0; f < t->Fields().size(); ++f)
      rec[t->Fields()[f].name] = t->Get(static_cast<int>(f));
    // The asterisk keeps this key apart from the table's own field names.
    rec["*DELETED"] = t->IsDeleted();
    out.push_back(rec);
  }
  t->Close();
  return out;
}

std::vector<std::uint32_t> TagOrder(const std::filesystem::path& table, const std::string& tag) {
  // Flagged records must show up in the walk, so the filter is switched off here and the caller's
  // setting put back at the end.
  platform::Value deleted = platform::Set(platform::kSetDeleted, false);
  std::vector<std::uint32_t> order;
  if (platform::DbUseArea(table.string(), "chk")) {
    // An unknown tag gives an empty order, as does a table that does not open; the work area is
    // closed either way.
    if (platform::OrdSetFocus(tag)) {
      for (platform::DbGoTop(); !platform::Eof(); platform::DbSkip(1)) order.push_back(platform::RecNo());
    }
    platform::DbCloseArea("chk");
  }
  platform::Set(platform::kSetDeleted, deleted);
  return order;
}

std::vector<std::string> StructuralTags(const std::filesystem::path& table) {
  auto cdx = table;
  cdx.replace_extension(".cdx");
  std::vector<std::string> names;
  // Names are put in upper case so that tests can compare them with literals such as "LPP".
  for (const auto& info : platform::index::cdx::ParseTags(testsupport::ReadFile(cdx)))
    names.push_back(platform::Upper(info.name));
  return names;
}

pkgbuild::RegisterEntry Entry(double lpp, std::string kor_fisk, double lpp_ks, bool deleted) {
  pkgbuild::RegisterEntry e;
  e.lpp = lpp;
  e.kor_fisk = kor_fisk;
  e.lpp_ks = lpp_ks;
  // Keeps the day between 1 and 28 for any number from 0 up: 1 gives 2 March, 28 gives 1 March.
  e.data = platform::Date::FromYmd(2024, 3, static_cast<int>(lpp) % 28 + 1);
  e.mc = "03";
  e.deleted = deleted;
  return e;
}

pkgbuild::Document Doc(double lpp) {
  pkgbuild::Document d;
  d.lpp = lpp;
  // The cast drops the decimals: "Dokument 11", not "Dokument 11.000000".
  d.nazwa = "Dokument " + std::to_string(static_cast<int>(lpp));
  d.data = platform::Date::FromYmd(2024, 3, 1);
  return d;
}

void RepairRun::SetUp() {
  testsupport::ResetPlatform();
  platform::ConsoleResetForTests();
  platform::ClearShownBoxes();
  platform::SetSleepEnabled(false);
}

// Sleeping is switched back on because the setting outlives the fixture.
void RepairRun::TearDown() {
  platform::DbCloseAll();
  platform::SetSleepEnabled(true);
  testsupport::ResetPlatform();
}

void RepairRun::Build(const pkgbuild::Package& package) {
  package_ = package;
  // An earlier run's holds (the base table's) end with it, as with its process.
  testsupport::ResetPlatform();
  pkgbuild::Build(dir_.path(), package);
  // Clears what the builder itself left behind, so that the run starts as a new process would.
  testsupport::ResetPlatform();
  platform::ConsoleResetForTests();
  platform::ClearShownBoxes();
  InstallHandler();
}

void RepairRun::InstallHandler() {
  reported_.clear();
  platform::ErrorBlock([this](const platform::ErrorPtr& e) -> platform::Value {
    // The type is tested first, so number() is asked only of a number.
    auto is = [](const platform::Value& v, double n) { return v.IsNumber() && v.number() == n; };
    const bool canDefault = e->canDefault.IsLogical() && e->canDefault.logical();
    if (is(e->genCode, platform::kErrZeroDiv)) return platform::Value(0);
    // Without canDefault the same sharing violation falls through and is recorded as a failure.
    if (is(e->genCode, platform::kErrOpen) && is(e->osCode, platform::kOsSharingViolation) && canDefault) return platform::Value(false);
    if (is(e->genCode, platform::kErrAppendLock) && canDefault) return platform::Value(false);
    // Recorded before Break, which does not return.
    reported_.push_back(e);
    platform::Break(platform::Value());
  });
}

int RepairRun::Run() {
  testsupport::ChangeDir cd(dir_.path());
  // The program's run with the fixture's handler in place of the system's and
  // no console window: the engines and the collation, as the program's
  // start-up prepares them, then main and the close of every table.
  return app::Run([] { dbeSys(); });
}

std::filesystem::path RepairRun::Company(int n) const {
  return dir_.path() / ("firma" + std::to_string(n));
}

}  // namespace repairtest
