/*
 * Turns each finding of the check into output text, as Polish lines for a person or as one JSON
 * object a line when json_ is set. Lines are handed on as the calls come in, so the order of calls
 * is the order of the output, and a register's heading has to precede its entries. Most calls also
 * add to running totals, in the same way for both forms. Summary prints those totals and Status
 * turns them into the exit status, so both belong after the last finding.
 */
#include "repair/check_report.h"

#include "orvel_lib/orvel_lib.h"
#include "platform/text/cp852.h"
#include "platform/text/json_line.h"

using namespace platform::literals;

namespace repair {

namespace {

// Scripts read these names as the value of "problem", so changing one changes the JSON format. The
// switch has no default; the return after it serves only a value outside the enumerators.
const char* KindName(CheckProblem k) {
  switch (k) {
    case CheckProblem::DamagedTable: return "damaged_table";
    case CheckProblem::IndexOutOfStep: return "index_out_of_step";
    case CheckProblem::Temporary: return "temporary";
    case CheckProblem::RebuildNote: return "rebuild_note";
    case CheckProblem::ArchiveNote: return "archive_note";
    case CheckProblem::TempIndex: return "temp_index";
    case CheckProblem::UnreadableKey: return "unreadable_key";
  }
  return "problem";
}

std::string Number(double n) { return orvel::SL(n, 0); }

// Widths of the columns of an entry line.
constexpr std::size_t kRecno = 8, kLpp = 10, kKor = 3, kDate = 10, kContractor = 30, kNetto = 13, kLppKs = 10;

// Fits text to a column by cutting first and then padding on the right: "abcd" at width 3 gives
// "abc", "a" gives "a" and two blanks. Bytes can be counted as columns because code page 852 uses
// one byte a character; UTF-8 text would be cut wrongly.
std::string Cut(std::string_view s, std::size_t width) {
  return platform::PadR(s.substr(0, std::min(s.size(), width)), width);
}

// YYYY-MM-DD; empty for the empty date.
std::string IsoDate(platform::Date d) {
  // An empty date has no digits to slice. Any other is cut from its eight digits, so 20240305
  // becomes 2024-03-05.
  if (d.Empty()) return {};
  const std::string s = d.Dtos();
  return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2);
}

}  // namespace

// Only a reference to the output is kept, so the output must outlive the report.
CheckReport::CheckReport(bool json, CheckOutput& out) : json_(json), out_(out) {}

void CheckReport::Line(const std::string& cp852) { out_.Line(cp852); }

void CheckReport::Start(bool inUse) {
  if (json_) {
    Line(platform::JsonLine().Text("kind", "start").Bool("in_use", inUse).cp852());
    return;
  }
  // The plain form mentions use only when there is some, while the JSON start line carries in_use
  // either way.
  if (inUse)
    Line(std::string("UWAGA: ktoś pracuje w programie (baza.dbf jest zajęta); kontrola tylko czyta"_cp));
  Line(std::string("Kontrola: co zrobiłaby naprawa (nic nie jest zmieniane ani zapisywane)"_cp));
}

void CheckReport::BasePath(const std::string& b_path) {
  if (json_) Line(platform::JsonLine().Text("kind", "base").Text("path", b_path).cp852());
  else Line(std::string("Ścieżka bazy: "_cp) + b_path);
}

void CheckReport::Company(int it, const std::string& folder) {
  ++companies_;
  if (json_) Line(platform::JsonLine().Text("kind", "company").Number("company", it).Text("folder", folder).cp852());
  else Line("Firma nr " + Number(it) + ": " + folder);
}

void CheckReport::Register(int it, const std::string& table, const std::string& mark, std::size_t groups,
                           std::size_t entries, bool sales) {
  // Counted before the forms part, and only here: Duplicate adds nothing, so an entry is not
  // counted twice.
  removed_ += entries;
  if (json_) {
    Line(platform::JsonLine()
             .Text("kind", "register")
             .Number("company", it)
             .Text("table", table)
             .Text("register", mark)
             .Number("groups", static_cast<double>(groups))
             .Number("entries", static_cast<double>(entries))
             .cp852());
    return;
  }
  const std::string head = "  " + mark + " " + table + ": ";
  // A register without duplicates gets one plain line and no column headings; in JSON it still
  // gets its object, with zeros.
  if (groups == 0) {
    Line(head + std::string("bez duplikatów"_cp));
    return;
  }
  Line(head + std::string("grup duplikatów: "_cp) + Number(static_cast<double>(groups)) +
       std::string(", wpisów do usunięcia: "_cp) + Number(static_cast<double>(entries)));
  // The headings use the same widths and gaps as the lines of Duplicate, so a change to one must
  // be made in the other. The + 1 on a right-aligned column is its gap from the column before it.
  Line("    " + platform::PadL("rekord", kRecno) + platform::PadL("lpp", kLpp + 1) + " " +
       (sales ? Cut("kor", kKor) + " " : std::string()) + Cut("data", kDate) + " " + Cut("kontrahent", kContractor) +
       platform::PadL("netto", kNetto) + platform::PadL("lpp_ks", kLppKs + 1));
}

void CheckReport::Duplicate(int it, const std::string& table, const CheckEntry& e, bool sales) {
  if (json_) {
    platform::JsonLine j;
    j.Text("kind", "duplicate").Number("company", it).Text("table", table).Number("group", e.group);
    j.Number("recno", e.recno).Number("lpp", e.lpp);
    if (sales) j.Text("kor_fisk", e.kor_fisk);
    j.Text("data", IsoDate(e.data)).Text("contractor", platform::AllTrim(e.contractor));
    // The key stays present as null when there is no amount, so that a script can tell this from
    // an amount of 0. The plain line leaves the column blank.
    if (e.netto.IsNumber()) j.Number("netto", e.netto.number());
    else j.Null("netto");
    j.Number("lpp_ks", e.lpp_ks);
    Line(j.cp852());
    return;
  }
  const std::string netto = e.netto.IsNumber() ? platform::Str(e.netto.number(), static_cast<int>(kNetto), 2) : std::string();
  Line("    " + platform::PadL(Number(e.recno), kRecno) + platform::PadL(Number(e.lpp), kLpp + 1) + " " +
       (sales ? Cut(e.kor_fisk, kKor) + " " : std::string()) + Cut(platform::DToC(e.data), kDate) + " " +
       Cut(e.contractor, kContractor) + platform::PadL(netto, kNetto) + platform::PadL(Number(e.lpp_ks), kLppKs + 1) +
       "  (grupa " + Number(e.group) + ")");
}

void CheckReport::Flagged(int it, const std::string& table, const std::vector<std::uint32_t>& recnos) {
  // No flagged records means no line in either form. Otherwise their number alone is enough to
  // make Status answer 3.
  if (recnos.empty()) return;
  flagged_ += recnos.size();
  if (json_) {
    std::string list = "[";
    for (std::size_t i = 0; i < recnos.size(); ++i) list += (i ? "," : "") + Number(recnos[i]);
    list += "]";
    std::string line = platform::JsonLine()
                           .Text("kind", "flagged")
                           .Number("company", it)
                           .Text("table", table)
                           .Number("records", static_cast<double>(recnos.size()))
                           .cp852();
    // The array is spliced in by hand: the closing brace is dropped and put back after the list,
    // so {..."records":2} becomes {..."records":2,"recnos":[4,9]}. This relies on the object's
    // text ending in that brace; the numbers need no escaping.
    line.pop_back();
    Line(line + ",\"recnos\":" + list + "}");
    return;
  }
  std::string list;
  for (std::size_t i = 0; i < recnos.size(); ++i) list += (i ? ", " : "") + Number(recnos[i]);
  Line("    " + table + std::string(": rekordy oznaczone do usunięcia już przed naprawą, które usunie pakowanie: "_cp) +
       list);
}

void CheckReport::Marks(int it, const std::string& table, std::size_t count) {
  // Zero marks leave no trace, so callers can pass their count unchecked.
  if (count == 0) return;
  marks_ += count;
  if (json_)
    Line(platform::JsonLine()
             .Text("kind", "marks")
             .Number("company", it)
             .Text("table", table)
             .Number("records", static_cast<double>(count))
             .cp852());
  else
    Line("  " + table + std::string(": znaczniki w polu z do wyczyszczenia: "_cp) + Number(static_cast<double>(count)));
}

// The caller decides whether a counter falls short; each call here counts as one to raise. With a
// highest entry of 250, a counter at 300 is below 350 and is reported as going to 1250.
void CheckReport::Counter(int it, const std::string& field, double from, double to) {
  ++counters_;
  if (json_)
    Line(platform::JsonLine()
             .Text("kind", "counter")
             .Number("company", it)
             .Text("field", field)
             .Number("from", from)
             .Number("to", to)
             .cp852());
  else
    Line("  licznik " + field + " (v_data.dbf): " + Number(from) + " -> " + Number(to));
}

void CheckReport::Problem(int it, CheckProblem kind, const std::string& hostFile, const std::string& text) {
  ++problems_;
  // The path arrives as UTF-8 but text is already in code page 852. Converting the path first
  // keeps the whole line in one encoding, which the output expects.
  const std::string file = platform::cp852::FromUtf8(hostFile);
  if (json_) {
    platform::JsonLine j;
    j.Text("kind", "problem");
    // Company numbers start at 1, so 0 marks a finding outside any company: null in JSON, and no
    // indent in the plain form.
    if (it > 0) j.Number("company", it);
    else j.Null("company");
    Line(j.Text("problem", KindName(kind)).Text("file", file).Text("text", text).cp852());
    return;
  }
  Line(std::string(it > 0 ? "  " : "") + "problem: " + file + ": " + text);
}

// The plain line leaves out the flagged records and the marks, which appear only in the lines of
// their tables; JSON gives every total and the status as well.
void CheckReport::Summary() {
  if (json_) {
    Line(platform::JsonLine()
             .Text("kind", "summary")
             .Number("companies", companies_)
             .Number("entries", static_cast<double>(removed_))
             .Number("flagged", static_cast<double>(flagged_))
             .Number("marks", static_cast<double>(marks_))
             .Number("counters", static_cast<double>(counters_))
             .Number("problems", static_cast<double>(problems_))
             .Number("status", Status())
             .cp852());
    return;
  }
  Line(std::string("Podsumowanie: firm sprawdzonych: "_cp) + Number(companies_) +
       std::string(", wpisów do usunięcia: "_cp) + Number(static_cast<double>(removed_)) +
       std::string(", liczników do podniesienia: "_cp) + Number(static_cast<double>(counters_)) +
       std::string(", problemów: "_cp) + Number(static_cast<double>(problems_)));
}

// The totals are unsigned and cannot cancel out, so one problem alone gives 3. The status 1 for a
// failure is set by the caller, not here.
int CheckReport::Status() const {
  // Marks are told but do not count: every run clears them, and each repair
  // sets the marks of its documents again.
  return removed_ + flagged_ + counters_ + problems_ == 0 ? 0 : 3;
}

}  // namespace repair
