/*
 * Keeps, per company, a text file of documents and whether each held the marker before a repair
 * set it. The register pass adds to it before marking anything, and the undo reads it back as a
 * map. Reading and adding share one parser, and the first line for a document wins in both.
 */
#include "repair/removal_record.h"

#include <charconv>
#include <utility>
#include <vector>

#include "orvel_lib/orvel_lib.h"
#include "platform/fs/fs.h"
#include "platform/workarea/workarea.h"

namespace repair {

namespace {

// The record's lines in their order: lpp and marker.
std::vector<std::pair<double, bool>> RecordLines(int it) {
  std::vector<std::pair<double, bool>> lines;
  std::string text;
  if (!platform::ReadWholeFile(DocumentRecordPath(it), text)) return lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t semi = line.find(';');
    // Exactly one character must follow the first semicolon: "12;1" has it at 2 and size 4, so it
    // passes, while "12;10" is skipped.
    if (semi == 0 || semi == std::string::npos || semi + 2 != line.size()) continue;
    if (line[semi + 1] != '0' && line[semi + 1] != '1') continue;
    long long n = 0;
    const auto [stop, ec] = std::from_chars(line.data(), line.data() + semi, n);
    // The number must fill everything before the semicolon, so "12.5;1" is dropped.
    if (ec != std::errc() || stop != line.data() + semi) continue;
    lines.emplace_back(static_cast<double>(n), line[semi + 1] == '1');
  }
  return lines;
}

std::string Line(double lpp, bool marked) { return orvel::SL(lpp, 0) + ";" + (marked ? "1" : "0") + "\r\n"; }

}  // namespace

std::string DocumentRecordPath(int it) { return ArchiveFolder() + "\\firma" + orvel::SL(it, 0) + "_ks_dok.prz"; }

std::map<double, bool> DocumentsBefore(int it) {
  std::map<double, bool> docs;
  for (const auto& [lpp, marked] : RecordLines(it)) docs.emplace(lpp, marked);
  return docs;
}

void NoteDocumentsBefore(const RegisterParams& r, int it) {
  std::string text;
  std::map<double, bool> listed;
  // The text is rebuilt from the parsed lines, so malformed and repeated ones vanish at the next
  // write.
  for (const auto& [lpp, marked] : RecordLines(it)) {
    if (listed.emplace(lpp, marked).second) text += Line(lpp, marked);
  }
  bool added = false;
  platform::DbSelectArea(r.alias);
  platform::DbGoTop();
  while (!platform::Eof()) {
    if (platform::FieldGet(r.alias, "z") == platform::Value(Marker())) {
      const platform::Value lppKs = platform::FieldGet(r.alias, "lpp_ks");
      // A document already listed may carry a repair's own marker by now, so its present state
      // must not replace the recorded one.
      if (!listed.count(lppKs.number())) {
        platform::DbSelectArea("dok");
        if (platform::DbSeek(lppKs)) {
          const bool marked = platform::FieldGet("dok", "z") == platform::Value(Marker());
          listed.emplace(lppKs.number(), marked);
          text += Line(lppKs.number(), marked);
          added = true;
        }
        // DbSkip moves the current area, so the register has to be selected again, found or not.
        platform::DbSelectArea(r.alias);
      }
    }
    platform::DbSkip(1);
  }
  if (!added) return;
  orvel::MKDIR(ArchiveFolder());
  orvel::WRITEFILE(DocumentRecordPath(it), text);
}

}  // namespace repair
