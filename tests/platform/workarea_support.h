// Helpers shared by the work-area tests: small tables made with the real
// engine, a recorder of the failures that reach the error handler, and a
// fixture that leaves the platform clean around each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace wa_test
