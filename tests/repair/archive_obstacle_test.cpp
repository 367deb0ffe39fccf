// A register whose removed entries cannot be kept: the first run ends with
// the failure and hides no entry of the register; once what stood in the way
// is gone, a second run completes the repair. Together the register and its
// archive then hold every entry that was there before, each once, and no
// record of the register is left flagged without its copy in the archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/bytes/byte_order.h"
#include "platform/error/error.h"
#include "support/forwarding_vfs.h"
#include "platform/text/cp852.h"
#include "repair/repair_fixture.h"
#include "support/hold_file.h"

using namespace platform::literals;
using repairtest::Doc;
using repairtest::EntriesAsSuch;
using repairtest::Entry;
using repairtest::RawRecord;

namespace {

namespace stdfs = std::filesystem;

constexpr std::size_t kZ = repairtest::kMarkerOffset;

// The records as stored, deleted flag included, with the marker field
// blanked: the pass may have marked them.
std::vector<std::string> WithoutMarks(const std::vector<RawRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.bytes.substr(0, kZ) + ' ' + r.bytes.substr(kZ + 1));
  return out;
}

// A table file with the header of `like` and no record.
std::string EmptyTableLike(const stdfs::path& like) {
  const std::string bytes = testsupport::ReadFile(like);
  std::string head = bytes.substr(0, platform::bytes::Le16(bytes, 8));
  platform::bytes::PutLe32(head.data() + 4, 0);
  return head + '\x1A';
}

// Fails, with an OS code, the operations the test names by kind and file.
class Obstructed : public vfstest::ForwardingVfs {
 public:
  using Rule = std::function<bool(vfstest::Op, const stdfs::path&)>;
  Obstructed(platform::fs::Vfs& inner, Rule rule, int osCode)
      : ForwardingVfs(inner), rule_(std::move(rule)), osCode_(osCode) {}
  int Before(vfstest::Op op, const std::string& path) override {
    return rule_(op, stdfs::path(path)) ? osCode_ : 0;
  }

 private:
  Rule rule_;
  int osCode_;
};

bool Starts(const stdfs::path& p, const std::string& prefix) { return p.filename().string().rfind(prefix, 0) == 0; }
bool Temporary(const stdfs::path& p) { return p.extension() == ".tmp"; }
bool InArchiveFolder(const stdfs::path& p) { return p.parent_path().filename() == "usun"; }
// The archive's own files there, not the company's record of its documents.
bool ArchiveFile(const stdfs::path& p) { return InArchiveFolder(p) && !Starts(p, "firma1_ks_dok.prz"); }

class ArchiveObstacle : public repairtest::RepairRun {
 protected:
  stdfs::path Archive(const char* table) const {
    return root() / "temp" / "usun" / (std::string("firma1_") + table + ".dbf");
  }
  stdfs::path Register(const char* table) const { return Company(1) / (std::string(table) + ".dbf"); }
  // Every record of the register and of its archive, the archive's missing as none.
  std::vector<RawRecord> RegisterAndArchive(const char* table) const {
    auto all = repairtest::ReadRaw(Register(table));
    if (stdfs::exists(Archive(table))) {
      const auto archived = repairtest::ReadRaw(Archive(table));
      all.insert(all.end(), archived.begin(), archived.end());
    }
    return all;
  }
};

// Where the obstacles go: the archive folder, the sales register's archive
// and the sales register.
struct Places {
  stdfs::path usun, archive, salesRegister;
};

struct Obstacle {
  const char* name;
  const char* failsOn;  // what the failure names
  // Puts the obstacle in place; answers the back end that fails operations
  // for it, or none for an obstacle on the disk.
  std::function<std::unique_ptr<Obstructed>(const Places&)> place;
  std::function<void(const Places&)> remove;
  // The failure comes after the sales register was packed: its duplicates are
  // then gone already, their copies archived, and the second run finds none.
  bool afterThePack = false;
};

std::unique_ptr<Obstructed> Failing(Obstructed::Rule rule, int osCode) {
  return std::make_unique<Obstructed>(platform::fs::CurrentVfs(), std::move(rule), osCode);
}

TEST_F(ArchiveObstacle, TheFirstRunHidesNoEntryAndTheSecondCompletesTheRepair) {
  using vfstest::Op;
  std::unique_ptr<testsupport::HeldFile> held;
  const Obstacle obstacles[] = {
      {"temp\\usun is a file", "firma1_ks_dok.prz",
       [](const Places& t) {
         testsupport::WriteFile(t.usun, "not a folder");
         return nullptr;
       },
       [](const Places& t) { stdfs::remove(t.usun); }},
      {"the archive is held by another program", "firma1_v_p.dbf",
       [&](const Places& t) {
         stdfs::create_directories(t.usun);
         testsupport::WriteFile(t.archive, EmptyTableLike(t.salesRegister));
         held = std::make_unique<testsupport::HeldFile>(t.archive);
         EXPECT_TRUE(held->Held());
         return nullptr;
       },
       [&](const Places&) { held.reset(); }},
      {"the archive is damaged", "firma1_v_p.dbf",
       [](const Places& t) {
         stdfs::create_directories(t.usun);
         // A header that counts records the file does not hold.
         std::string bytes = EmptyTableLike(t.salesRegister);
         platform::bytes::PutLe32(bytes.data() + 4, 3);
         testsupport::WriteFile(t.archive, bytes);
         return nullptr;
       },
       [](const Places& t) { stdfs::remove(t.archive); }},
      {"the disk is full while the archive is written", "firma1_v_p.dbf",
       [](const Places&) {
         return Failing([](Op op, const stdfs::path& p) { return op == Op::Write && ArchiveFile(p); },
                        platform::kOsDiskFull);
       },
       [](const Places&) {}},
      {"the disk is full while the record of the documents is written", "firma1_ks_dok.prz",
       [](const Places&) {
         return Failing([](Op op, const stdfs::path& p) { return op == Op::Write && Starts(p, "firma1_ks_dok.prz"); },
                        platform::kOsDiskFull);
       },
       [](const Places&) {}},
      {"the company folder takes no note beside the register", "v_p.dbf.archive",
       [](const Places&) {
         return Failing([](Op op, const stdfs::path& p) { return op == Op::Open && Starts(p, "v_p.dbf.archive"); },
                        platform::kOsAccessDenied);
       },
       [](const Places&) {}},
      {"the disk is full while the packed register is written", "v_p.dbf",
       [](const Places&) {
         return Failing(
             [](Op op, const stdfs::path& p) {
               return op == Op::Write && Starts(p, "v_p.dbf.") && !Starts(p, "v_p.dbf.archive") && Temporary(p);
             },
             platform::kOsDiskFull);
       },
       [](const Places&) {}},
      {"the archive cannot take its new content after the pack", "firma1_v_p.dbf",
       [](const Places&) {
         return Failing([](Op op, const stdfs::path& p) { return op == Op::Rename && ArchiveFile(p); },
                        platform::kOsAccessDenied);
       },
       [](const Places&) {}, true},
      {"the disk is full while the index is rebuilt after the pack", "v_p.cdx",
       [](const Places&) {
         return Failing(
             [](Op op, const stdfs::path& p) {
               return op == Op::Write && Starts(p, "v_p.cdx.") && !Starts(p, "v_p.cdx.rebuild") && Temporary(p);
             },
             platform::kOsDiskFull);
       },
       [](const Places&) {}, true},
  };

  for (const auto& o : obstacles) {
    SCOPED_TRACE(o.name);
    pkgbuild::Company c;
    c.number = 1;
    // Sales: two duplicate groups and a record flagged before the run;
    // purchase: one group, repaired only by the second run.
    c.sales = {Entry(1, " ", 1), Entry(2, " ", 2), Entry(1, " ", 3), Entry(7, " ", 4, true),
               Entry(3, "K", 5), Entry(3, "K", 6), Entry(4, " ", 7)};
    c.purchase = {Entry(5, " ", 1), Entry(5, " ", 2), Entry(8, " ", 3)};
    for (int d = 1; d <= 7; ++d) c.documents.push_back(Doc(d));
    pkgbuild::Package p;
    p.companies = {c};
    for (const auto& e : stdfs::directory_iterator(root())) stdfs::remove_all(e.path());
    Build(p);
    const Places places{root() / "temp" / "usun", Archive("v_p"), Register("v_p")};
    const auto sales = repairtest::ReadRaw(Register("v_p"));
    const auto purchase = repairtest::ReadRaw(Register("v_z"));

    {
      auto failing = o.place(places);
      std::unique_ptr<vfstest::ScopedVfs> installed;
      if (failing) installed = std::make_unique<vfstest::ScopedVfs>(*failing);
      EXPECT_EQ(Run(), 1);
    }
    ASSERT_EQ(reported_.size(), 1u);
    EXPECT_NE(reported_[0]->fileName.text().find(o.failsOn), std::string::npos) << reported_[0]->fileName.text();
    EXPECT_FALSE(stdfs::exists(root() / "temp" / "raport.txt"));
    o.remove(places);
    testsupport::ResetPlatform();
    if (!o.afterThePack) {
      // Every entry is where it was, flagged as it was; only marks were written.
      EXPECT_EQ(WithoutMarks(repairtest::ReadRaw(Register("v_p"))), WithoutMarks(sales));
    }
    EXPECT_EQ(WithoutMarks(repairtest::ReadRaw(Register("v_z"))), WithoutMarks(purchase));

    InstallHandler();
    ASSERT_EQ(Run(), 0);
    EXPECT_TRUE(reported_.empty());
    for (const auto& [table, before] : {std::pair{"v_p", &sales}, std::pair{"v_z", &purchase}}) {
      SCOPED_TRACE(table);
      EXPECT_EQ(EntriesAsSuch(RegisterAndArchive(table)), EntriesAsSuch(*before)) << "every entry once, in one of the two";
      for (const auto& r : repairtest::ReadRaw(Register(table))) EXPECT_FALSE(r.deleted) << "left only flagged";
      EXPECT_TRUE(stdfs::exists(Archive(table)));
      if (stdfs::exists(Archive(table))) {
        for (const auto& r : repairtest::ReadRaw(Archive(table))) EXPECT_TRUE(r.deleted);
      }
    }
    // The second run reports what it repaired itself.
    const std::string report = testsupport::ReadFile(root() / "temp" / "raport.txt");
    const std::string salesLine(" (S) usunietych rekordów (4) \r\n"_cp);
    const std::string purchaseLine(" (Z) usunietych rekordów (2) \r\n"_cp);
    EXPECT_EQ(report, o.afterThePack ? "Firma1" + purchaseLine : "Firma1" + salesLine + "Firma1" + purchaseLine) << platform::cp852::ToUtf8(report);
    // Nothing is left behind: no note, no prepared file.
    for (const auto& folder : {Company(1), root() / "temp" / "usun"})
      for (const auto& e : stdfs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name.find(".archive") == std::string::npos && name.find(".rebuild") == std::string::npos &&
                    e.path().extension() != ".tmp")
            << name << " left in " << folder;
      }
    // The run holds the base table to the process's end; the next case
    // builds its package in the same folder.
    testsupport::ResetPlatform();
    InstallHandler();
  }
}

}  // namespace
