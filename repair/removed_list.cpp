#include "repair/removed_list.h"

#include <cstdio>
#include <vector>

#include "orvel_lib/orvel_lib.h"
#include "platform/dbf/records_after.h"
#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/fs/system_path.h"
#include "platform/fs/whole_file.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/cp852.h"
#include "platform/text/csv.h"
#include "platform/value/value.h"

using namespace platform::literals;

namespace repair {

namespace {

// A byte order mark first, so that Notepad and the spreadsheets read UTF-8.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The columns; the last two say where the entry is kept, and the list is
// read back by them.
constexpr std::size_t kReasonColumn = 9;
constexpr std::size_t kArchiveColumn = 10;
constexpr std::size_t kRecordColumn = 11;

// The reason of the line an undo writes: the archive is empty from then on,
// and the records a later repair keeps in it are numbered from 1 again.
std::string UndoneReason() { return std::string("cofnięcie naprawy: zapisy archiwum wróciły do rejestru"_cp); }

std::vector<std::string> Header() {
  return {std::string("Data i godzina naprawy"_cp),
          "Firma",
          "Rejestr",
          "Nr pozycji",
          "Korekta fiskalna",
          "Data",
          "Kontrahent",
          "Kwota netto",
          "Nr dokumentu",
          std::string("Powód usunięcia"_cp),
          "Plik archiwum",
          "Nr rekordu w archiwum"};
}

// Where the register keeps what a column shows. The contractor's name is
// read from the first of these fields that the register has.
constexpr std::string_view kContractorFields[] = {"KONTRAHENT", "KONTRAH", "NAZWA"};

std::string ArchiveFileName(const RegisterParams& r, int it) {
  return std::string(platform::path::BaseName(ArchivePath(r, it)));
}

// A field's value as the list shows it: numbers with their field's decimals
// and a decimal comma, dates in the run's date format, texts without the
// blanks around them; a field the register lacks is empty.
std::string Shown(const platform::dbf::RecordsAfter& table, const platform::dbf::RecordsAfter::Record& rec,
                  std::string_view field) {
  for (std::size_t i = 0; i < table.fields.size(); ++i) {
    const auto& f = table.fields[i];
    if (!platform::SameUpper(f.name, field)) continue;
    const platform::Value& v = rec.values[i];
    if (v.IsNumber()) {
      std::string text = platform::AllTrim(platform::Str(v.number(), f.len, f.dec));
      for (char& c : text)
        if (c == '.') c = ',';
      return text;
    }
    if (v.IsDate()) return platform::AllTrim(platform::DToC(v.date()));
    if (v.IsText()) return platform::AllTrim(v.text());
    return platform::AllTrim(platform::Var2Char(v));
  }
  return {};
}

std::string Contractor(const platform::dbf::RecordsAfter& table, const platform::dbf::RecordsAfter::Record& rec) {
  for (std::string_view name : kContractorFields)
    for (const auto& f : table.fields)
      if (platform::SameUpper(f.name, name)) return Shown(table, rec, name);
  return {};
}

// The list's line of one archived entry (code page 852 text turned UTF-8).
std::string Line(const RegisterParams& r, const RunState& s, const std::string& archive,
                 const platform::dbf::RecordsAfter& table, const platform::dbf::RecordsAfter::Record& rec) {
  const bool sales = r.tableName == SalesRegister().tableName;
  const bool duplicate = Shown(table, rec, "Z") == Marker();
  std::vector<std::string> fields = {
      s.stamp,
      orvel::SL(s.it, 0),
      std::string(sales ? "sprzedaż"_cp : "zakup"_cp),
      Shown(table, rec, "LPP"),
      Shown(table, rec, "KOR_FISK"),
      Shown(table, rec, "DATA"),
      Contractor(table, rec),
      Shown(table, rec, "NETTO"),
      Shown(table, rec, "LPP_KS"),
      std::string(duplicate ? "duplikat"_cp : "oznaczony do usunięcia przed naprawą"_cp),
      archive,
      orvel::SL(rec.recno, 0),
  };
  for (auto& f : fields) f = platform::cp852::ToUtf8(f);
  return platform::csv::Line(fields);
}

// The list as it is on disk, once a run: which archive records it names.
// False after a failure went to the handler.
bool ReadList(RemovedListSeen& seen) {
  if (seen.read) return true;
  int osCode = 0;
  const std::string path = RemovedListPath();
  if (platform::ReadWholeFile(path, seen.bytes, &osCode) == platform::WholeFile::Failed) {
    auto e = platform::MakeError(platform::kErrRead, "WIRDAN", 2, std::string("Nie można odczytać pliku"_cp),
                                 "ListRemovedEntries", path, osCode);
    e->Args = platform::List{platform::Value(path)};
    platform::RaiseError(e);
    return false;
  }
  seen.listed.clear();
  for (const auto& row : platform::csv::Parse(seen.bytes)) {
    if (row.size() <= kRecordColumn) continue;
    const std::string& n = row[kRecordColumn];
    if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos) continue;  // the header
    auto& highest = seen.listed[row[kArchiveColumn]];
    if (row[kReasonColumn] == platform::cp852::ToUtf8(UndoneReason())) highest = 0;
    else highest = std::max<std::uint32_t>(highest, static_cast<std::uint32_t>(std::stoul(n)));
  }
  seen.read = true;
  return true;
}

// The list with lines added at its end, replaced whole: what it held stays
// byte for byte. False after a failure went to the handler.
bool AppendLines(RemovedListSeen& seen, const std::string& lines) {
  std::string bytes = seen.bytes;
  if (bytes.empty()) bytes = std::string(kBom) + platform::csv::Line([] {
                               auto h = Header();
                               for (auto& f : h) f = platform::cp852::ToUtf8(f);
                               return h;
                             }());
  else if (bytes.back() != '\n') bytes += "\r\n";
  bytes += lines;
  if (!orvel::WRITEFILE(RemovedListPath(), bytes)) return false;
  seen.bytes = std::move(bytes);
  return true;
}

}  // namespace

std::string RemovedListPath() { return ArchiveFolder() + "\\usuniete.csv"; }

std::string RunStamp() {
  const platform::LocalClock c = platform::Now();
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", c.hour % 100, c.minute % 100, c.second % 100);
  return platform::DToC(platform::Date::FromYmd(c.year, c.month, c.day)) + " " + time;
}

void ListRemovedEntries(const RegisterParams& r, RunState& s, platform::Here here) {
  platform::AtLine(here);
  const std::string archivePath = ArchivePath(r, s.it);
  if (!platform::File(archivePath)) return;
  RemovedListSeen& seen = s.removedList;
  if (!ReadList(seen)) return;
  const std::string archive = ArchiveFileName(r, s.it);
  platform::dbf::RecordsAfter table;
  if (!platform::dbf::ReadRecordsAfter(archivePath, seen.listed[archive], table)) return;
  // An archive holding fewer records than the list names was emptied since
  // by an undo whose line the list lacks (cut short): all it holds is new.
  if (table.count < seen.listed[archive]) {
    seen.listed[archive] = 0;
    if (!platform::dbf::ReadRecordsAfter(archivePath, 0, table)) return;
  }
  if (table.records.empty()) return;
  std::string lines;
  for (const auto& rec : table.records) lines += Line(r, s, archive, table, rec);
  if (AppendLines(seen, lines)) seen.listed[archive] = table.records.back().recno;
}

void ListUndone(const RegisterParams& r, int it, const std::string& stamp, platform::Here here) {
  platform::AtLine(here);
  RemovedListSeen seen;
  if (!ReadList(seen)) return;
  // Said once: a list that names none of the archive's records since its
  // last undo (or none at all) has nothing to be told.
  if (seen.listed[ArchiveFileName(r, it)] == 0) return;
  std::vector<std::string> fields = {stamp, orvel::SL(it, 0),
                                     std::string(r.tableName == SalesRegister().tableName ? "sprzedaż"_cp : "zakup"_cp),
                                     "", "", "", "", "", "", UndoneReason(), ArchiveFileName(r, it), "0"};
  for (auto& f : fields) f = platform::cp852::ToUtf8(f);
  AppendLines(seen, platform::csv::Line(fields));
}

}  // namespace repair
