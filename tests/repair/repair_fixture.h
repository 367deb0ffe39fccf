// In-process runs of the repair over packages written by the package builder.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/error/error.h"
#include "support/testsupport.h"
#include "tools/builder/package_builder.h"

namespace repairtest {

// One record of a table as stored: its deleted flag and raw bytes.
struct RawRecord {
  bool deleted = false;
  std::string bytes;  // the whole record, deleted flag included
  bool operator==(const RawRecord&) const = default;
};

std::vector<RawRecord> ReadRaw(const std::filesystem::path& table);
// Where the marker field z lies in a record of the builder's registers.
inline constexpr std::size_t kMarkerOffset = 12;
// The entries as such, whatever a run did to their flags and marks: each
// record's bytes with the deleted flag and the marker field blanked, sorted.
std::vector<std::string> EntriesAsSuch(const std::vector<RawRecord>& records);
// Field values of every record, by field name.
std::vector<std::map<std::string, platform::Value>> ReadRecords(const std::filesystem::path& table);
// The same for a table named in the system's form (code page 852 text).
std::vector<std::map<std::string, platform::Value>> ReadRecords(const std::string& systemPath);
// Record numbers in the order of the named tag of the table's structural index
// (read through a work area with the default engine).
std::vector<std::uint32_t> TagOrder(const std::filesystem::path& table, const std::string& tag);
// The tag names of the structural index, in the file's order.
std::vector<std::string> StructuralTags(const std::filesystem::path& table);

pkgbuild::RegisterEntry Entry(double lpp, std::string kor_fisk = " ", double lpp_ks = 0, bool deleted = false);
pkgbuild::Document Doc(double lpp);

class RepairRun : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes the package into the test's folder.
  void Build(const pkgbuild::Package& package);
  // Runs the repair's main routine in the package's root folder; answers the
  // exit status it ends with (0 when it returns).
  int Run();
  // The handler Build installs (a test may install its own after Build):
  // failures are answered as the system's handler answers them, the three
  // quiet kinds with their value; every other one is kept in reported_ and
  // abandons the run.
  void InstallHandler();
  std::filesystem::path Company(int n) const;
  std::filesystem::path root() const { return dir_.path(); }

  testsupport::TempDir dir_;
  pkgbuild::Package package_;
  std::vector<platform::ErrorPtr> reported_;
};

}  // namespace repairtest
