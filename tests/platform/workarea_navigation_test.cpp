// Work areas on tables made in a temporary folder: aliases, navigation with
// its end and beginning tests, setting 11, DbEval, field access and failures.
#include <gtest/gtest.h>

#include "platform/settings/settings.h"
#include "workarea_support.h"

using namespace platform;
using wa_test::Row;

namespace {

const std::vector<dbf::FieldDef> kFields = {{"NAME", 'C', 10}, {"N", 'N', 5}, {"Z", 'C', 1}};

class WorkAreaNavigation : public wa_test::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    // Records 2 and 4 are flagged for deletion; 5 is the last.
    wa_test::MakeTable(Path("t.dbf"), kFields,
                       {{{"a", 1}}, {{"b", 2}, true}, {{"c", 3}}, {{"d", 4}, true}, {{"e", 5}}});
    ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
  }
};

TEST_F(WorkAreaNavigation, RecordOrderWithAndWithoutDeletedHidden) {
  EXPECT_EQ(wa_test::Walk(), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(wa_test::WalkBack(), (std::vector<std::uint32_t>{5, 4, 3, 2, 1}));
  Set(kSetDeleted, true);
  EXPECT_EQ(wa_test::Walk(), (std::vector<std::uint32_t>{1, 3, 5}));
  EXPECT_EQ(wa_test::WalkBack(), (std::vector<std::uint32_t>{5, 3, 1}));
}

TEST_F(WorkAreaNavigation, EndAndBeginning) {
  Set(kSetDeleted, true);
  DbGoBottom();
  DbSkip();
  EXPECT_TRUE(Eof());
  EXPECT_EQ(RecNo(), 6u);  // LastRec() + 1
  EXPECT_EQ(LastRec(), 5u);
  EXPECT_EQ(FieldGet("name"), Value(std::string(10, ' ')));  // the blank record
  DbSkip();
  EXPECT_TRUE(Eof());
  // Back from the end: the last visible record.
  DbSkip(-1);
  EXPECT_FALSE(Eof());
  EXPECT_EQ(RecNo(), 5u);

  // Back from the first visible record: Bof, still on it.
  DbGoto(3);
  DbSkip(-2);
  EXPECT_TRUE(Bof());
  EXPECT_EQ(RecNo(), 1u);
  DbSkip();
  EXPECT_FALSE(Bof());
  EXPECT_EQ(RecNo(), 3u);

  // Skipping several at once counts visible records only.
  DbGoTop();
  DbSkip(2);
  EXPECT_EQ(RecNo(), 5u);
  DbSkip(-2);
  EXPECT_EQ(RecNo(), 1u);

  // Goto ignores setting 11; out of range means the end.
  DbGoto(2);
  EXPECT_EQ(RecNo(), 2u);
  EXPECT_TRUE(Deleted());
  DbGoto(0);
  EXPECT_TRUE(Eof());
  DbGoto(99);
  EXPECT_TRUE(Eof());
  EXPECT_EQ(RecNo(), 6u);
}

TEST_F(WorkAreaNavigation, EmptyOrAllHiddenTable) {
  wa_test::MakeTable(Path("e.dbf"), kFields, {});
  ASSERT_TRUE(DbUseArea(Path("e.dbf"), "e"));
  DbGoTop();
  EXPECT_TRUE(Eof());
  EXPECT_TRUE(Bof());
  EXPECT_EQ(RecNo(), 1u);
  DbSkip(-1);
  EXPECT_TRUE(Bof());

  wa_test::MakeTable(Path("h.dbf"), kFields, {{{"x", 1}, true}, {{"y", 2}, true}});
  ASSERT_TRUE(DbUseArea(Path("h.dbf"), "h"));
  Set(kSetDeleted, true);
  DbGoTop();
  EXPECT_TRUE(Eof());
  DbGoBottom();
  EXPECT_TRUE(Eof());
  int seen = 0;
  DbEval([&] { ++seen; });
  EXPECT_EQ(seen, 0);
}

TEST_F(WorkAreaNavigation, DbEvalVisitsEveryVisibleRecordAndItsWritesStay) {
  std::vector<double> seen;
  DbEval([&] { seen.push_back(FieldGet("N").number()); });
  EXPECT_EQ(seen, (std::vector<double>{1, 2, 3, 4, 5}));

  Set(kSetDeleted, true);
  DbEval([] { FieldPut("z", "X"); });
  DbCloseAll();

  ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
  Set(kSetDeleted, false);
  std::string zs;
  DbEval([&] { zs += FieldGet("Z").text(); });
  EXPECT_EQ(zs, "X X X");
}

TEST_F(WorkAreaNavigation, AliasesSelectAndReachAnotherArea) {
  wa_test::MakeTable(Path("u.dbf"), kFields, {{{"u1", 10}}, {{"u2", 20}}});
  ASSERT_TRUE(DbUseArea(Path("u.dbf"), "vp"));
  EXPECT_EQ(Alias(), "VP");
  DbGoBottom();

  // vp->n read and written while t is selected.
  ASSERT_TRUE(DbSelectArea("T"));
  EXPECT_EQ(Alias(), "T");
  DbGoto(3);
  EXPECT_EQ(FieldGet("vp", "n"), Value(20));
  FieldPut("VP", "N", 21);
  EXPECT_EQ(FieldGet("n"), Value(3));
  EXPECT_EQ(RecNo(), 3u);

  DbCloseArea("vp");
  ASSERT_TRUE(DbUseArea(Path("u.dbf"), "vp"));
  DbGoBottom();
  EXPECT_EQ(FieldGet("n"), Value(21));
  // Opening under an alias in use is refused.
  wa_test::Failures failures;
  EXPECT_FALSE(DbUseArea(Path("t.dbf"), "vp"));
  EXPECT_EQ(failures.codes, (std::vector<int>{kErrArgument}));
}

TEST_F(WorkAreaNavigation, WithoutAnAliasTheAreaIsNamedAfterTheFileStem) {
  // The stem ends at the last dot of the file name, as every other part of a
  // name does; a dot in a folder's name does not count.
  std::filesystem::create_directories(Path("rok.2024"));
  wa_test::MakeTable(Path("rok.2024.dbf"), kFields, {});
  wa_test::MakeTable(Path("rok.2024") + "\\u.dbf", kFields, {});
  struct Case {
    std::string path;
    const char* alias;
  } cases[] = {{Path("rok.2024.dbf"), "ROK.2024"}, {Path("rok.2024") + "\\u.dbf", "U"}, {Path("rok.2024") + "\\u", "U"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(DbUseArea(c.path, ""));
    EXPECT_EQ(Alias(), c.alias);
    DbCloseArea(c.alias);
  }
}

TEST_F(WorkAreaNavigation, AppendDeleteRecallAreKept) {
  DbAppend();
  EXPECT_EQ(RecNo(), 6u);
  EXPECT_FALSE(Eof());
  FieldPut("name", "f");
  FieldPut("n", 6);
  DbGoto(1);
  DbDelete();
  DbGoto(2);
  DbRecall();
  DbCloseArea();

  ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
  EXPECT_EQ(LastRec(), 6u);
  DbGoto(6);
  EXPECT_EQ(FieldGet("n"), Value(6));
  Set(kSetDeleted, true);
  EXPECT_EQ(wa_test::Walk(), (std::vector<std::uint32_t>{2, 3, 5, 6}));
}

// One text names an alias and a field call after call; each call reads the
// area open under it now and that table's own field, whatever table had the
// alias or the same text before, and a name that stops naming anything fails.
TEST_F(WorkAreaNavigation, RepeatedNamesFollowTheAreasOpenUnderThem) {
  const std::string alias = "x", field = "n";
  wa_test::MakeTable(Path("u.dbf"), {{"Z", 'C', 1}, {"N", 'N', 5}}, {{{"u", 70}}});
  ASSERT_TRUE(DbUseArea(Path("t.dbf"), alias));
  DbGoto(3);
  EXPECT_EQ(FieldGet(alias, field), Value(3));
  EXPECT_EQ(FieldGet(field), Value(3));
  DbCloseArea(alias);
  ASSERT_TRUE(DbUseArea(Path("u.dbf"), alias));  // its N is the second field
  DbGoTop();
  EXPECT_EQ(FieldGet(alias, field), Value(70));
  EXPECT_EQ(FieldGet(field), Value(70));
  FieldPut(alias, field, 71);
  EXPECT_EQ(FieldGet("X", " N "), Value(71));
  DbSelectArea("t");
  EXPECT_EQ(FieldGet(field), Value(1));
  DbCloseArea(alias);
  wa_test::Failures failures;
  FieldGet(alias, field);
  EXPECT_EQ(failures.codes, (std::vector<int>{kErrNoAlias}));
}

// Failures reach the handler with their code; the operation takes its answer.
TEST_F(WorkAreaNavigation, FailuresGoToTheHandler) {
  struct Case {
    const char* what;
    std::function<void()> op;
    int code;
  };
  const std::vector<Case> cases = {
      {"field of a closed alias", [] { FieldGet("nope", "n"); }, kErrNoAlias},
      {"write through a closed alias", [] { FieldPut("nope", "n", 1); }, kErrNoAlias},
      {"select a closed alias", [] { EXPECT_FALSE(DbSelectArea("nope")); }, kErrNoAlias},
      {"missing field", [] { FieldGet("missing"); }, kErrNoField},
      {"write of a missing field", [] { FieldPut("t", "missing", 1); }, kErrNoField},
      {"seek with no order", [] { EXPECT_FALSE(DbSeek(Value(1))); }, kErrNoOrder},
      {"number too wide", [] { DbGoTop(); FieldPut("n", 123456); }, kErrNumericWidth},
      {"missing table", [] { EXPECT_FALSE(DbUseArea("nothere.dbf", "x")); }, kErrOpen},
      {"unknown engine", [] { EXPECT_FALSE(DbUseArea("t.dbf", "x", "NOSUCH")); }, kErrEngine},
  };
  testsupport::ChangeDir here(dir_.path());
  for (const auto& c : cases) {
    wa_test::Failures failures;
    c.op();
    EXPECT_EQ(failures.codes, (std::vector<int>{c.code})) << c.what;
  }

  // Navigation with no area selected.
  DbCloseAll();
  wa_test::Failures failures;
  DbGoTop();
  DbSkip();
  DbEval([] { ADD_FAILURE() << "no area to evaluate"; });
  EXPECT_EQ(failures.codes, (std::vector<int>{kErrNoAlias, kErrNoAlias, kErrNoAlias}));
}

}  // namespace
