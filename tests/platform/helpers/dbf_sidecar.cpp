/*
 * Turns the tab-separated lines of a sidecar into an ExpectedTable, one line at a time, with the
 * first column choosing how the rest is read; a line with another tag is passed over. The order of
 * lines matters in the DEL layout, where a DEL line appends the record that later FLD and KEY
 * lines fill in by its number. ReadMemo stands apart from this: it follows a pointer taken from a
 * table into the memo file, and the file's extension decides how a block is laid out.
 */
#include "dbf_sidecar.h"

#include <sstream>
#include <stdexcept>

#include "platform/bytes/byte_order.h"
#include "support/testsupport.h"

namespace dbftest {

namespace {
// Empty columns are kept, so "FIELD\t\tN" gives three parts and column numbers stay fixed. An
// empty line still gives one empty part, which is why the caller can take cols[0] unchecked.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  while (true) {
    auto tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return out;
}
}  // namespace

// Two digits make one byte: "4A4B" gives "JK". An empty text gives an empty result.
std::string FromHex(const std::string& hex) {
  if (hex.size() % 2) throw std::runtime_error("odd hex text: " + hex);
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

ExpectedTable ReadSidecar(const std::filesystem::path& file) {
  ExpectedTable t;
  std::istringstream in(testsupport::ReadFile(file));
  std::string line;
  while (std::getline(in, line)) {
    // getline cuts at the line feed only, so a CRLF file would leave a carriage return on the last
    // column and spoil comparisons such as "DEL=T".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto cols = SplitTabs(line);
    const std::string& tag = cols[0];
    // Columns after the tag are read with at(), so a line cut short throws instead of giving a
    // half-filled table.
    if (tag == "HEADERLEN") t.headerLength = std::stoi(cols.at(1));
    else if (tag == "RECORDLEN") t.recordLength = std::stoi(cols.at(1));
    else if (tag == "RECCOUNT") t.recCount = static_cast<std::uint32_t>(std::stoul(cols.at(1)));
    else if (tag == "RAW_VERSION_BYTE") t.versionByte = std::stoi(cols.at(1), nullptr, 16);
    else if (tag == "MEMOEXT") t.memoExt = cols.at(1);
    else if (tag == "FIELD") {
      t.fields.push_back({cols.at(1), cols.at(2)[0], std::stoi(cols.at(3)), std::stoi(cols.at(4))});
    } else if (tag == "KEYEXPR") {
      t.keyExprs.emplace_back(cols.at(1), cols.at(2));
    } else if (tag == "DEL") {
      ExpectedRecord r;
      r.recno = static_cast<std::uint32_t>(std::stoul(cols.at(1)));
      r.flag = FromHex(cols.at(2)).at(0);
      r.deleted = cols.at(3) == "T";
      t.records.push_back(std::move(r));
    } else if (tag == "FLD") {
      ExpectedValue ev;
      ev.kind = cols.at(4).at(0);
      const std::string& shown = cols.at(5);
      if (ev.kind == 'C') ev.raw = FromHex(cols.at(3));
      else if (ev.kind == 'N') ev.raw = cols.at(6);                 // without the width's blanks
      else if (ev.kind == 'D') ev.raw = shown == "        " ? "" : shown;  // the empty date as in REC lines
      else ev.raw = shown;
      // Record numbers count from 1 and the vector from 0: record 3 is records[2]. This holds only
      // while DEL lines come in record order without gaps; a number with no record yet throws.
      t.records.at(std::stoul(cols.at(1)) - 1).values[cols.at(2)] = ev;
    } else if (tag == "KEY" && cols.size() > 4) {
      ExpectedValue ev;
      ev.kind = cols.at(3).at(0);
      ev.raw = ev.kind == 'C' ? FromHex(cols.at(4)) : cols.at(4);
      t.records.at(std::stoul(cols.at(1)) - 1).keys[cols.at(2)] = ev;
    } else if (tag == "REC") {
      ExpectedRecord r;
      r.recno = static_cast<std::uint32_t>(std::stoul(cols.at(1)));
      r.deleted = cols.at(2) == "DEL=T";
      // From the fourth column on, each is NAME=kind:value. "NAZWA=C:4A4B" gives the name NAZWA,
      // kind C and, after skipping the letter and colon, the hex "4A4B". Only the first "="
      // splits, so a value may hold another.
      for (std::size_t i = 3; i < cols.size(); ++i) {
        auto eq = cols[i].find('=');
        std::string name = cols[i].substr(0, eq);
        if (name.find('.') != std::string::npos) continue;  // the readable copy of a text
        std::string v = cols[i].substr(eq + 1);
        ExpectedValue ev;
        ev.kind = v.at(0);
        std::string rest = v.substr(2);
        if (ev.kind == 'C') {
          ev.raw = FromHex(rest);
        } else if (ev.kind == 'M') {
          auto colon = rest.find(':');
          // A memo carries its length before the hex: "M:2:4A4B" gives memoLength 2 and raw "JK".
          ev.memoLength = std::stol(rest.substr(0, colon));
          ev.raw = FromHex(rest.substr(colon + 1));
        } else {
          ev.raw = rest;
        }
        r.values[name] = ev;
      }
      t.records.push_back(std::move(r));
    }
  }
  return t;
}

std::string ReadMemo(const std::filesystem::path& memoFile, const std::string& pointerField) {
  std::string bytes = testsupport::ReadFile(memoFile);
  long block = 0;
  if (pointerField.size() == 4) {  // binary pointer of newer tables
    block = static_cast<long>(platform::bytes::Le32(pointerField, 0));
  } else {
    // Any other width is a number written in digits, padded with blanks on the left; a field of
    // blanks alone means no memo, as block 0 does below.
    auto first = pointerField.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    block = std::stol(pointerField.substr(first));
  }
  if (block == 0) return {};
  auto be = [&](std::size_t at) {
    (void)bytes.at(at + 3);  // a read past the end of the memo file throws
    return static_cast<unsigned long>(platform::bytes::Be32(bytes, at));
  };
  if (memoFile.extension() == ".fpt" || memoFile.extension() == ".FPT") {
    (void)bytes.at(7);
    unsigned long size = platform::bytes::Be16(bytes, 6);
    // With 64-byte blocks, pointer 8 leads to byte 512: the big-endian length is at 516 and the
    // text starts at 520.
    std::size_t at = static_cast<std::size_t>(block) * size;
    unsigned long length = be(at + 4);
    return bytes.substr(at + 8, length);
  }
  // Pointer 3 leads to byte 1536. Without an end mark the text runs to the end of the file, and a
  // block beyond the end makes substr throw.
  std::size_t at = static_cast<std::size_t>(block) * 512;
  auto end = bytes.find('\x1A', at);
  return bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace dbftest
