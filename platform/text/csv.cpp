/*
 * Writes and reads semicolon-separated lines. Line quotes a field only when NeedsQuotes finds a
 * character that would otherwise split it; Parse is a one-pass state machine that undoes this,
 * with the quoted flag deciding whether separators and line ends count as text.
 */
#include "platform/text/csv.h"

namespace platform::csv {

namespace {

// The separator is spelled out here as well as in kSeparator; the two must change together.
bool NeedsQuotes(std::string_view field) { return field.find_first_of(";\"\r\n") != std::string_view::npos; }

}  // namespace

std::string Line(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += kSeparator;
    const std::string& f = fields[i];
    if (!NeedsQuotes(f)) {
      line += f;
      continue;
    }
    line += '"';
    for (char c : f) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  }
  line += "\r\n";
  return line;
}

std::vector<std::vector<std::string>> Parse(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  bool any = false;  // something on this line
  const auto endLine = [&] {
    // The last field has no separator after it, so it is added here: "a;" gives "a" and an empty
    // field. A line holding just two quotes still counts as a row, since the opening quote sets
    // the flag.
    if (any) {
      row.push_back(field);
      rows.push_back(row);
    }
    row.clear();
    field.clear();
    any = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') field += c;
      else if (i + 1 < text.size() && text[i + 1] == '"') field += text[++i];
      else quoted = false;
      continue;
    }
    if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == kSeparator) {
      row.push_back(field);
      field.clear();
      any = true;
    } else if (c == '\n') {
      endLine();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // the LF ends the line
    } else {
      field += c;
      any = true;
    }
  }
  // Closes a last line without LF; after a final LF this adds nothing.
  endLine();
  return rows;
}

}  // namespace platform::csv
