// The reference expression table of the fixtures and the settings its results
// were computed under: century off, "yy.mm.dd", 2 decimals, fixed, exact and
// deleted off, the Polish collation 16.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dbesys/dbesys.h"
#include "platform/collation/collation.h"
#include "platform/dbf/table.h"
#include "platform/settings/settings.h"
#include "platform/text/cp852.h"
#include "support/testsupport.h"

namespace exprref {

inline constexpr const char* kFolder = "harbour/expr/";
inline constexpr const char* kAlias = "EXPR";

inline void ReferenceSettings() {
  using namespace platform;
  Set(kSetCentury, Value(false));
  Set(kSetDateFormat, Value("yy.mm.dd"));
  Set(kSetDecimals, Value(2));
  Set(kSetFixed, Value(false));
  Set(kSetExact, Value(false));
  Set(kSetDeleted, Value(false));
  ASSERT_TRUE(SetCollationTable(16, dbesys::PolishCollation()));
  SetCollation(16);
}

// The records of the reference table, by record number (byte 0 the deleted flag).
struct Records {
  std::unique_ptr<platform::dbf::Table> table;
  std::map<std::uint32_t, std::string> bytes;
};

inline Records ReadRecords(const std::filesystem::path& dbf) {
  Records r;
  r.table = platform::dbf::Table::Open(dbf.string(), false);
  if (!r.table) return r;
  const auto length = static_cast<std::size_t>(r.table->RecordLength());
  r.table->Scan([&](std::uint32_t recno, const char* rec) { r.bytes[recno] = std::string(rec, length); });
  return r;
}

// The expressions of the reference case list, each once, in code page 852.
inline std::vector<std::string> CaseExpressions() {
  std::istringstream in(testsupport::ReadFile(testsupport::Fixture(std::string(kFolder) + "expr.cases.txt")));
  std::vector<std::string> texts;
  std::string line;
  while (std::getline(in, line)) {
    std::string text = platform::cp852::FromUtf8(line.substr(0, line.find('\t')));
    if (!text.empty() && std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(text);
  }
  return texts;
}

}  // namespace exprref
