// Helpers shared by the work-area tests: small tables made with the real
// engine, a recorder of the failures that reach the error handler, and a
// fixture that leaves the platform clean around each test.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dbesys/dbesys.h"
#include "platform/collation/collation.h"

#include "platform/dbf/table.h"
#include "platform/error/error.h"
#include "platform/workarea/workarea.h"
#include "support/testsupport.h"

namespace wa_test {

struct Row {
  std::vector<platform::Value> values;
  bool deleted = false;
};

inline void MakeTable(const std::string& path, const std::vector<platform::dbf::FieldDef>& fields,
                      const std::vector<Row>& rows) {
  auto t = platform::dbf::Table::Create(path, fields);
  ASSERT_TRUE(t);
  for (const auto& r : rows) {
    ASSERT_NE(t->Append(), 0u);
    for (std::size_t i = 0; i < r.values.size(); ++i) ASSERT_TRUE(t->Put(static_cast<int>(i), r.values[i]));
    if (r.deleted) t->SetDeleted(true);
  }
  t->Close();
}

// Records the general code of every failure; the handler answers `answer`.
class Failures {
 public:
  explicit Failures(platform::Value answer = false) {
    old_ = platform::ErrorBlock([this, answer](const platform::ErrorPtr& e) {
      codes.push_back(static_cast<int>(e->genCode.number()));
      descriptions.push_back(e->description.text());
      return answer;
    });
  }
  ~Failures() { platform::ErrorBlock(old_); }
  std::vector<int> codes;
  std::vector<std::string> descriptions;

 private:
  platform::ErrorHandler old_;
};

class AreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetWorkAreasForTests();
    testsupport::ResetPlatform();
  }
  void TearDown() override {
    platform::ResetWorkAreasForTests();
    testsupport::ResetPlatform();
  }
  std::string Path(std::string_view name) const { return (dir_ / name).string(); }

  testsupport::TempDir dir_;
};

// The record numbers met walking the current area from the top to the end.
inline std::vector<std::uint32_t> Walk() {
  std::vector<std::uint32_t> r;
  for (platform::DbGoTop(); !platform::Eof(); platform::DbSkip()) r.push_back(platform::RecNo());
  return r;
}
// The same from the bottom to the beginning.
inline std::vector<std::uint32_t> WalkBack() {
  std::vector<std::uint32_t> r;
  platform::DbGoBottom();
  if (platform::Eof()) return r;
  for (;;) {
    r.push_back(platform::RecNo());
    platform::DbSkip(-1);
    if (platform::Bof()) break;
  }
  return r;
}

// Selects the system's Polish collation 16, built by the engine set-up's own code.
inline void SelectPolishCollation() {
  ASSERT_TRUE(platform::SetCollationTable(16, dbesys::PolishCollation()));
  platform::SetCollation(16);
}

// Selects one of the reference collations of weights.expect.txt: column 2 is
// the other engine's own code page 852 table, column 3 collation 16.
inline void SelectReferenceCollation(int column) {
  std::ifstream in(testsupport::Fixture("harbour/collation/weights.expect.txt"));
  platform::List weights(256);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] < '0' || line[0] > '9') continue;
    std::istringstream fields(line);
    std::string code, hex, pl852, c16;
    std::getline(fields, code, '\t');
    std::getline(fields, hex, '\t');
    std::getline(fields, pl852, '\t');
    std::getline(fields, c16, '\t');
    weights[static_cast<std::size_t>(std::stoi(code))] = std::stoi(column == 2 ? pl852 : c16);
    ++n;
  }
  ASSERT_EQ(n, 256);
  ASSERT_TRUE(platform::SetCollationTable(90 + column, weights));
  platform::SetCollation(90 + column);
}

}  // namespace wa_test
