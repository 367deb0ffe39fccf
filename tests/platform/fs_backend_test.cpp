// The file back end: every operation of the platform goes through the one that
// is installed, replaced files keep their owner and mode, and a table that is
// a symbolic link is replaced where it lives.
#include <gtest/gtest.h>

#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <set>

#include "support/forwarding_vfs.h"
#include "platform/dbf/table.h"
#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "workarea_support.h"

namespace {

namespace stdfs = std::filesystem;
using platform::dbf::Table;
using vfstest::ForwardingVfs;
using vfstest::Op;
using vfstest::ScopedVfs;

// Counts the operations of each kind and the paths they were made on.
class CountingVfs : public ForwardingVfs {
 public:
  using ForwardingVfs::ForwardingVfs;
  int Before(Op op, const std::string& path) override {
    ++counts[op];
    paths.insert(path);
    return 0;
  }
  std::map<Op, int> counts;
  std::set<std::string> paths;
};

// Refuses every operation with the given code.
class RefusingVfs : public ForwardingVfs {
 public:
  RefusingVfs(Vfs& inner, int code) : ForwardingVfs(inner), code_(code) {}
  int Before(Op, const std::string&) override { return code_; }

 private:
  int code_;
};

// Refuses one kind of operation with the given code.
class RefusingOneVfs : public ForwardingVfs {
 public:
  RefusingOneVfs(Vfs& inner, Op op, int code) : ForwardingVfs(inner), op_(op), code_(code) {}
  int Before(Op op, const std::string&) override { return op == op_ ? code_ : 0; }

 private:
  Op op_;
  int code_;
};

class FsBackend : public wa_test::AreaTest {
 public:
  std::string TablePath() const { return Path("v_p.dbf"); }

 protected:
  // A small table of three records, the second flagged for deletion.
  void MakeRegister(const std::string& path) {
    auto t = [](std::string_view s) { return platform::Value(std::string(s)); };
    wa_test::MakeTable(path, {{"KOR_FISK", 'C', 8}, {"LPP", 'N', 10}},
                       {{{t("A1"), 1}}, {{t("B2"), 2}, true}, {{t("C3"), 3}}});
  }
  std::vector<std::string> Entries(const stdfs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(FsBackend, EveryKindOfOperationReachesTheInstalledBackEnd) {
  CountingVfs counting(platform::fs::CurrentVfs());
  {
    ScopedVfs installed(counting);
    const std::string temp = Path("temp");
    ASSERT_TRUE(platform::MakeDir(temp + "\\raporty"));
    ASSERT_TRUE(platform::fs::ReplaceFile(temp + "/raporty/raport.txt", "Firma 1\r\n"));
    MakeRegister(Path("V_P.DBF"));
    // The name as the system spells it is found by listing the folder.
    const std::string table = platform::HostPath(dir_.str() + "\\v_p.dbf");
#ifndef _WIN32
    EXPECT_EQ(table, Path("V_P.DBF"));
#endif
    {
      auto t = Table::Open(table, true);
      ASSERT_NE(t, nullptr);
      ASSERT_TRUE(t->Pack());
      EXPECT_EQ(t->RecCount(), 2u);
    }
    int os = 0;
    auto f = platform::fs::OsFile::Open(table, true, platform::fs::Lock::Exclusive, &os);
    ASSERT_TRUE(f.IsOpen()) << os;
    EXPECT_GT(f.Size(), 0);
    f.Close();
    int h = platform::FOpen(temp + "\\raporty\\raport.txt");
    ASSERT_GE(h, 0);
    std::string text;
    EXPECT_EQ(platform::FRead(h, text, platform::FSize(h)), 9);
    EXPECT_EQ(text, "Firma 1\r\n");
    EXPECT_TRUE(platform::FClose(h));
    EXPECT_TRUE(platform::File(temp + "\\raporty\\raport.txt"));
    EXPECT_TRUE(platform::FErase(temp + "\\raporty\\raport.txt"));
#ifndef _WIN32
    stdfs::create_symlink("V_P.DBF", dir_ / "link.dbf");
    ASSERT_TRUE(platform::fs::ReplaceFile(Path("link.dbf"), "nowy"));
#endif
  }
#ifndef _WIN32
  for (Op op : {Op::Open, Op::Rename, Op::Remove, Op::MakeFolder, Op::ListFolder, Op::SyncFolder, Op::Stat,
                Op::ReadLink, Op::Read, Op::Write, Op::Size, Op::Sync, Op::TakeLock, Op::SetOwnership})
    EXPECT_GT(counting.counts[op], 0) << "operation kind " << static_cast<int>(op);
  EXPECT_TRUE(counting.paths.count(Path("temp/raporty")));
#else
  // Names need no listing where case does not matter, folders no flush (the
  // rename writes through) and there are no links to read.
  for (Op op : {Op::Open, Op::Rename, Op::Remove, Op::MakeFolder, Op::Stat, Op::Read, Op::Write, Op::Size, Op::Sync,
                Op::TakeLock, Op::SetOwnership})
    EXPECT_GT(counting.counts[op], 0) << "operation kind " << static_cast<int>(op);
  EXPECT_TRUE(counting.paths.count(Path("temp") + "\\raporty"));
#endif
  // Installing nothing again leaves the wrapper out of it.
  const auto seen = counting.counts;
  EXPECT_TRUE(platform::File(Path("V_P.DBF")));
  EXPECT_EQ(counting.counts, seen);
}

// A back end that refuses everything leaves every operation failing and every
// file as it was: nothing goes round it to the host.
TEST_F(FsBackend, NothingGoesRoundTheBackEnd) {
  MakeRegister(Path("v_p.dbf"));
  stdfs::create_directories(dir_ / "temp");
  testsupport::WriteFile(dir_ / "temp" / "raport.txt", "stary");
  const std::string before = testsupport::ReadFile(Path("v_p.dbf"));
  wa_test::Failures failures;

  RefusingVfs refusing(platform::fs::CurrentVfs(), platform::kOsAccessDenied);
  ScopedVfs installed(refusing);
  struct Case {
    const char* what;
    std::function<bool()> op;
  };
  const std::vector<Case> cases = {
      {"File", [&] { return platform::File(Path("v_p.dbf")); }},
      {"FErase", [&] { return platform::FErase(Path("temp/raport.txt")); }},
      {"FOpen", [&] { return platform::FOpen(Path("temp/raport.txt")) >= 0; }},
      {"MakeDir", [&] { return platform::MakeDir(Path("nowy\\folder")); }},
      {"ReplaceFile", [&] { return platform::fs::ReplaceFile(Path("temp/raport.txt"), "nowy"); }},
      {"Table::Open", [&] { return Table::Open(Path("v_p.dbf"), true) != nullptr; }},
      {"Table::Create", [&] { return Table::Create(Path("v_z.dbf"), {{"LPP", 'N', 10}}) != nullptr; }},
      {"OsFile::Open", [&] {
         int os = 0;
         return platform::fs::OsFile::Open(Path("v_p.dbf"), false, platform::fs::Lock::None, &os).IsOpen();
       }},
  };
  for (const auto& c : cases) EXPECT_FALSE(c.op()) << c.what;
  platform::fs::SetVfs(nullptr);
  EXPECT_EQ(testsupport::ReadFile(Path("v_p.dbf")), before);
  EXPECT_EQ(testsupport::ReadFile(dir_ / "temp" / "raport.txt"), "stary");
  EXPECT_EQ(Entries(dir_.path()), (std::vector<std::string>{"temp", "v_p.dbf"}));
  EXPECT_EQ(Entries(dir_ / "temp"), (std::vector<std::string>{"raport.txt"}));
}

// Each way the platform replaces a file: a report, a packed table, a zapped
// table, a rebuilt index.
struct Replacement {
  const char* what;
  const char* file;
  std::function<void(FsBackend&, const std::string& path)> run;
};

[[maybe_unused]] std::vector<Replacement> Replacements() {
  return {
      {"report", "raport.txt",
       [](FsBackend&, const std::string& p) { ASSERT_TRUE(platform::fs::ReplaceFile(p, "Firma 1\r\n")); }},
      {"pack", "v_p.dbf",
       [](FsBackend&, const std::string& p) {
         auto t = Table::Open(p, true);
         ASSERT_NE(t, nullptr);
         ASSERT_TRUE(t->Pack());
         EXPECT_EQ(t->RecCount(), 2u);
       }},
      {"zap", "v_p.dbf",
       [](FsBackend&, const std::string& p) {
         auto t = Table::Open(p, true);
         ASSERT_NE(t, nullptr);
         ASSERT_TRUE(t->Zap());
         EXPECT_EQ(t->RecCount(), 0u);
       }},
      {"index", "lpp.ntx",
       [](FsBackend& test, const std::string& p) {
         ASSERT_TRUE(platform::DbUseArea(test.TablePath(), "vp", "DBFNTX"));
         platform::OrdCreate(p, "lpp", "str(lpp,10,0)+kor_fisk");
         platform::DbCloseAll();
       }},
  };
}

#ifndef _WIN32
TEST_F(FsBackend, ReplacedFilesKeepTheirOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  for (const auto& r : Replacements()) {
    SCOPED_TRACE(r.what);
    MakeRegister(TablePath());
    const std::string path = Path(r.file);
    if (!stdfs::exists(path)) testsupport::WriteFile(path, "stary");
    ASSERT_EQ(::chown(path.c_str(), 12345, 12345), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::string before = testsupport::ReadFile(path);
    r.run(*this, path);
    EXPECT_NE(testsupport::ReadFile(path), before) << "the file was replaced";
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 12345u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    stdfs::remove(path);
    stdfs::remove(TablePath());
  }
}
#else
TEST_F(FsBackend, ReplacedFilesKeepTheirOwnerGroupAndMode) {
  GTEST_SKIP() << "POSIX owners, groups and modes";
}
#endif

// Where the owner cannot be given, the file is replaced all the same; any
// other failure to give it stops the replacement before the target changes.
TEST_F(FsBackend, OwnershipThatCannotBeGiven) {
  struct Case {
    int code;
    bool replaced;
  };
  for (const Case& c : {Case{platform::kOsAccessDenied, true}, Case{platform::kOsNotSupported, true}, Case{29, false}}) {
    SCOPED_TRACE(c.code);
    const std::string path = Path("raport.txt");
    testsupport::WriteFile(path, "stary");
    RefusingOneVfs refusing(platform::fs::CurrentVfs(), Op::SetOwnership, c.code);
    ScopedVfs installed(refusing);
    int os = -1;
    EXPECT_EQ(platform::fs::ReplaceFile(path, "nowy", &os), c.replaced);
    EXPECT_EQ(os, c.replaced ? 0 : c.code);
    EXPECT_EQ(testsupport::ReadFile(path), c.replaced ? "nowy" : "stary");
    EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"raport.txt"}) << "no temporary file is left";
  }
}

// A table reached through a symbolic link (to another folder, relatively or
// absolutely, or through a second link) is packed where it lives; the link
// stays a link and no file appears beside it.
#ifndef _WIN32
TEST_F(FsBackend, TableThatIsALinkIsReplacedWhereItLives) {
  struct Case {
    const char* what;
    std::function<std::string(const stdfs::path& real)> linkTarget;
    bool viaSecondLink;
  };
  const std::vector<Case> cases = {
      {"relative", [](const stdfs::path&) { return std::string("../dane/v_p.dbf"); }, false},
      {"absolute", [](const stdfs::path& real) { return real.string(); }, false},
      {"two links", [](const stdfs::path&) { return std::string("../dane/v_p.dbf"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir root;
    stdfs::create_directories(root / "dane");
    stdfs::create_directories(root / "firma1");
    const stdfs::path real = root / "dane" / "v_p.dbf";
    MakeRegister(real.string());
    stdfs::path link = root / "firma1" / "v_p.dbf";
    if (c.viaSecondLink) {
      stdfs::create_symlink(c.linkTarget(real), root / "firma1" / "posrednik.dbf");
      stdfs::create_symlink("posrednik.dbf", link);
    } else {
      stdfs::create_symlink(c.linkTarget(real), link);
    }
    {
      auto t = Table::Open(platform::HostPath((root / "firma1").string() + "\\V_P.DBF"), true);
      ASSERT_NE(t, nullptr);
      ASSERT_TRUE(t->Pack());
      ASSERT_TRUE(t->Read(2));
      EXPECT_EQ(t->Get(t->FieldIndex("lpp")).number(), 3);
    }
    EXPECT_TRUE(stdfs::is_symlink(link));
    EXPECT_EQ(stdfs::read_symlink(link).string(), c.viaSecondLink ? "posrednik.dbf" : c.linkTarget(real));
    auto t = Table::Open(real.string(), true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->RecCount(), 2u) << "the real table holds the packed records";
    t->Close();
    EXPECT_EQ(Entries(root / "dane"), std::vector<std::string>{"v_p.dbf"});
    EXPECT_EQ(Entries(root / "firma1").size(), c.viaSecondLink ? 2u : 1u);
  }
}
#else
TEST_F(FsBackend, TableThatIsALinkIsReplacedWhereItLives) {
  GTEST_SKIP() << "symbolic links: POSIX hosts (the Windows back end reports none)";
}
#endif

}  // namespace
