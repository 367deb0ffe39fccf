#include "repair/removal_record.h"

#include <charconv>
#include <optional>
#include <vector>

#include "orvel_lib/orvel_lib.h"
#include "platform/fs/fs.h"
#include "platform/workarea/workarea.h"

namespace repair {

namespace {

// A whole number written in decimal, alone or before ";".
std::optional<double> LeadingNumber(const std::string& line, std::size_t end) {
  long long n = 0;
  const char* begin = line.data();
  const auto [stop, ec] = std::from_chars(begin, begin + end, n);
  if (end == 0 || ec != std::errc() || stop != begin + end) return std::nullopt;
  return static_cast<double>(n);
}

}  // namespace

std::string DocumentRecordPath(int it) { return ArchiveFolder() + "\\firma" + orvel::SL(it, 0) + "_ks_dok.prz"; }

std::string FlaggedBeforeLine(const RegisterParams& r) {
  if (!platform::Deleted()) return {};
  return orvel::SL(platform::FieldGet(r.alias, "lpp_ks").number(), 0) + "\r\n";
}

std::map<double, int> FlaggedBefore(const std::string& archive) {
  std::map<double, int> counts;
  for (const auto& line : platform::ArchiveCompanionLines(archive))
    if (auto n = LeadingNumber(line, line.size())) ++counts[*n];
  return counts;
}

std::map<double, bool> DocumentsBefore(int it) {
  std::map<double, bool> docs;
  for (const auto& line : platform::ArchiveCompanionLines(DocumentRecordPath(it))) {
    const std::size_t semi = line.find(';');
    if (semi == std::string::npos || semi + 2 != line.size() || (line[semi + 1] != '0' && line[semi + 1] != '1'))
      continue;
    if (auto n = LeadingNumber(line, semi)) docs.emplace(*n, line[semi + 1] == '1');
  }
  return docs;
}

void NoteDocumentsBefore(const RegisterParams& r, int it) {
  const std::string path = DocumentRecordPath(it);
  std::map<double, bool> listed = DocumentsBefore(it);
  std::string text;
  for (const auto& line : platform::ArchiveCompanionLines(path)) text += line + "\r\n";
  bool added = false;
  platform::DbSelectArea(r.alias);
  platform::DbGoTop();
  while (!platform::Eof()) {
    if (platform::FieldGet(r.alias, "z") == platform::Value(Marker())) {
      const platform::Value lppKs = platform::FieldGet(r.alias, "lpp_ks");
      if (!listed.count(lppKs.number())) {
        platform::DbSelectArea("dok");
        if (platform::DbSeek(lppKs)) {
          const bool marked = platform::FieldGet("dok", "z") == platform::Value(Marker());
          listed.emplace(lppKs.number(), marked);
          text += orvel::SL(lppKs.number(), 0) + ";" + (marked ? "1" : "0") + "\r\n";
          added = true;
        }
        platform::DbSelectArea(r.alias);
      }
    }
    platform::DbSkip(1);
  }
  if (!added) return;
  orvel::MKDIR(ArchiveFolder());
  orvel::WRITEFILE(path, text);
}

}  // namespace repair
