// The reference indexes written by an independent engine, read through work
// areas: every order walked with setting 11 off and on, and every seek the
// sidecar lists replayed (setting 11 on, setting 1 off).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/settings/settings.h"
#include "workarea_support.h"

using namespace platform;
using Recnos = std::vector<std::uint32_t>;

namespace {

// A SEEK line of the sidecar in parsed form: the key and the two seek options, then the result,
// record number and end-of-file state that must follow.
struct SeekLine {
  std::string text;  // as in the sidecar, for messages
  Value key;
  bool soft = false, last = false, found = false, eof = false;
  std::uint32_t recno = 0;
};

struct TagExpect {
  std::string name;
  Recnos recnos;
  Recnos visible;  // empty when the sidecar gives none (the same as recnos)
  std::vector<SeekLine> seeks;
};

struct IndexExpect {
  // Taken from the TABLE line. The separate index files need it to find their table, while the
  // structural tests are given the table name directly.
  std::string table;
  std::vector<TagExpect> tags;
};

// The first character gives the type, the second is skipped, and the rest is the value. Anything
// but N or D is read as hex pairs, so a body of 4142 becomes the two bytes "AB"; an odd last digit
// is dropped.
Value KeyValue(const std::string& s) {
  std::string body = s.substr(2);
  if (s[0] == 'N') return Value(std::stod(body));
  if (s[0] == 'D') return Value(Date::FromDtos(body));
  std::string bytes;
  for (std::size_t i = 0; i + 1 < body.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(body.substr(i, 2), nullptr, 16)));
  return Value(bytes);
}

// An empty line gives no parts at all, which is why the reader tests for that before it looks at
// the first part. An empty field between two tabs is kept, one after a last tab is not.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> parts;
  std::istringstream in(line);
  std::string part;
  while (std::getline(in, part, '\t')) parts.push_back(part);
  return parts;
}

// A TAG line must come before the lines that belong to it, since they are added to the last tag. A
// file that cannot be opened gives a result with no tags, so callers check the tags first.
IndexExpect ReadSidecar(const std::string& relative) {
  std::ifstream in(testsupport::Fixture(relative));
  IndexExpect e;
  std::string line;
  // Takes the next n lines from the same stream, so the main loop doesn't see them as headings.
  // With a null target they are read past and dropped.
  auto readNumbers = [&](std::size_t n, Recnos* into) {
    for (std::size_t i = 0; i < n && std::getline(in, line); ++i)
      if (into) into->push_back(static_cast<std::uint32_t>(std::stoul(Split(line)[0])));
  };
  while (std::getline(in, line)) {
    auto p = Split(line);
    if (p.empty()) continue;
    if (p[0] == "TABLE") e.table = p[1];
    else if (p[0] == "TAG") e.tags.push_back({p[1], {}, {}, {}});
    else if (p[0] == "RECNOS") readNumbers(std::stoul(p[1]), &e.tags.back().recnos);
    else if (p[0] == "RECNOS_VISIBLE") readNumbers(std::stoul(p[1]), &e.tags.back().visible);
    else if (p[0] == "KEYS") readNumbers(std::stoul(p[1]), nullptr);
    else if (p[0] == "SEEK") {
      SeekLine s;
      s.text = line;
      s.key = KeyValue(p[1]);
      s.soft = p[2] == "SOFT=T";
      s.last = p[3] == "LAST=T";
      s.found = p[4] == "FOUND=T";
      // The number follows a label of six characters.
      s.recno = static_cast<std::uint32_t>(std::stoul(p[5].substr(6)));
      s.eof = p[6] == "EOF=T";
      e.tags.back().seeks.push_back(s);
    }
  }
  return e;
}

// A failed ASSERT here leaves only this function, so the caller's loop goes on to the next tag.
// The deleted setting is still on when the seeks run.
void CheckOrder(const TagExpect& tag) {
  ASSERT_FALSE(tag.recnos.empty()) << tag.name;
  ASSERT_FALSE(tag.seeks.empty()) << tag.name;
  ASSERT_TRUE(OrdSetFocus(tag.name)) << tag.name;
  Set(kSetDeleted, false);
  EXPECT_EQ(wa_test::Walk(), tag.recnos) << tag.name;
  Recnos back(tag.recnos.rbegin(), tag.recnos.rend());
  EXPECT_EQ(wa_test::WalkBack(), back) << tag.name;
  Set(kSetDeleted, true);
  EXPECT_EQ(wa_test::Walk(), tag.visible.empty() ? tag.recnos : tag.visible) << tag.name;
  Set(kSetExact, false);
  for (const auto& s : tag.seeks) {
    // A miss is checked as closely as a hit: the record and the end-of-file state after it must
    // match too.
    EXPECT_EQ(DbSeek(s.key, s.soft, s.last), s.found) << tag.name << " " << s.text;
    EXPECT_EQ(RecNo(), s.recno) << tag.name << " " << s.text;
    EXPECT_EQ(Eof(), s.eof) << tag.name << " " << s.text;
  }
}

class WorkAreaReference : public wa_test::AreaTest {
 protected:
  void SetUp() override {
    // The base resets come first, so that the collation and the engines below are set up on a
    // clean platform.
    AreaTest::SetUp();
    // The other engine ordered character keys by its own code page 852 table.
    wa_test::SelectReferenceCollation(2);
    ASSERT_TRUE(DbeLoad("FOXDBE") && DbeLoad("CDXDBE") && DbeBuild("FOXCDX", "FOXDBE", "CDXDBE"));
  }

  // Table and index are copied side by side under one base name, and only the table is named on
  // opening, so the index has to be found without being asked for.
  void CheckStructural(const std::string& folder, const std::string& table) {
    IndexExpect e = ReadSidecar("harbour/" + folder + "/" + table + ".cdx.expect.txt");
    ASSERT_FALSE(e.tags.empty());
    testsupport::CopyFixture("harbour/" + folder + "/" + table + ".dbf", dir_.path());
    auto cdx = testsupport::CopyFixture("harbour/" + folder + "/" + table + ".cdx", dir_.path());
    std::string before = testsupport::ReadFile(cdx);

    ASSERT_TRUE(DbUseArea(Path(table + ".dbf"), "t", "FOXCDX"));
    EXPECT_EQ(OrdSetFocus(), "");  // the structural index opens with no order in control
    for (const auto& tag : e.tags) CheckOrder(tag);
    // Closed before the bytes are compared, so a write made on closing would show as well.
    DbCloseAll();
    EXPECT_EQ(testsupport::ReadFile(cdx), before);  // only read: left as it was
  }
};

TEST_F(WorkAreaReference, RegisterStructuralIndex) { CheckStructural("vp_cdx", "v_p"); }

TEST_F(WorkAreaReference, DocumentBookStructuralIndex) { CheckStructural("ksdok_cdx", "ks_dok"); }

TEST_F(WorkAreaReference, NtxFilesThroughOrdListAdd) {
  for (const char* name : {"lpp", "dat", "fis", "lpk", "naz", "nzr"}) {
    SCOPED_TRACE(name);
    IndexExpect e = ReadSidecar(std::string("harbour/ntx/") + name + ".ntx.expect.txt");
    // Exactly one tag, because the code below uses the first and no other.
    ASSERT_EQ(e.tags.size(), 1u);
    testsupport::TempDir dir;
    testsupport::CopyFixture("harbour/ntx/" + e.table, dir.path());
    testsupport::CopyFixture(std::string("harbour/ntx/") + name + ".ntx", dir.path());
    ASSERT_TRUE(DbUseArea((dir / e.table).string(), "t", "DBFNTX"));
    ASSERT_TRUE(OrdListAdd((dir / name).string()));  // ".ntx" added
    // Has to be checked before CheckOrder, which sets the focus by name itself.
    EXPECT_EQ(OrdSetFocus(), e.tags[0].name);         // the first order takes control
    CheckOrder(e.tags[0]);
    DbCloseAll();
  }
}

}  // namespace
