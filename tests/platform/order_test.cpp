// Orders built by OrdCreate on a real table: record sequence (equal keys in
// record order, descending, FOR, unique, collation), seeking, setting 11, and
// navigation that stays sane while a key of the controlling order changes.
#include <gtest/gtest.h>

#include "platform/settings/settings.h"
#include "platform/text/cp852.h"
#include "workarea_support.h"

using namespace platform;
using namespace platform::literals;
using Recnos = std::vector<std::uint32_t>;

namespace {

class WorkAreaOrders : public wa_test::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    wa_test::SelectPolishCollation();
    auto t = [](std::string_view s) { return Value(std::string(s)); };
    wa_test::MakeTable(Path("t.dbf"), {{"NAME", 'C', 10}, {"N", 'N', 5}},
                       {{{t("ala"), 3}},
                        {{t("Zebra"), 1}, true},
                        {{t("Ąb"_cp), 2}},
                        {{t("Az"), 3}},
                        {{t("Ba"), 1}},
                        {{t("ala"), 2}},
                        {{t("Łódź"_cp), 5}},
                        {{t("Lz"), 4}},
                        {{t("Ma"), 3}}});
    ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t", "DBFNTX"));
  }
};

TEST_F(WorkAreaOrders, SequenceOfEachKindOfOrder) {
  struct Case {
    const char* name;
    const char* key;
    const char* cond;
    OrderOptions options;
    Recnos all;      // setting 11 off
    Recnos visible;  // setting 11 on (record 5 is flagged)
  };
  const std::vector<Case> cases = {
      {"n", "n", "", {}, {2, 5, 3, 6, 1, 4, 9, 8, 7}, {5, 3, 6, 1, 4, 9, 8, 7}},
      {"strn", "str(n,5,0)", "", {}, {2, 5, 3, 6, 1, 4, 9, 8, 7}, {5, 3, 6, 1, 4, 9, 8, 7}},
      {"desc", "n", "", {false, true}, {7, 8, 9, 4, 1, 6, 3, 5, 2}, {7, 8, 9, 4, 1, 6, 3, 5}},
      {"cond", "n", "n >= 3", {}, {1, 4, 9, 8, 7}, {1, 4, 9, 8, 7}},
      {"uniq", "n", "", {true, false}, {2, 3, 1, 8, 7}, {3, 1, 8, 7}},
      {"uniqd", "n", "", {true, true}, {7, 8, 1, 3, 2}, {7, 8, 1, 3}},
      {"name", "name", "", {}, {4, 3, 5, 8, 7, 9, 2, 1, 6}, {4, 3, 5, 8, 7, 9, 1, 6}},
      {"mixed", "name+str(n,5,0)", "", {}, {4, 3, 5, 8, 7, 9, 2, 6, 1}, {4, 3, 5, 8, 7, 9, 6, 1}},
  };
  for (const auto& c : cases) {
    OrdCreate(Path(std::string(c.name) + ".ntx"), c.name, c.key, c.cond, c.options);
    EXPECT_EQ(OrdSetFocus(), Upper(c.name));
    Set(kSetDeleted, false);
    EXPECT_EQ(wa_test::Walk(), c.all) << c.name;
    Recnos back(c.all.rbegin(), c.all.rend());
    EXPECT_EQ(wa_test::WalkBack(), back) << c.name;
    Set(kSetDeleted, true);
    EXPECT_EQ(wa_test::Walk(), c.visible) << c.name;
  }
  // Focus moves between the orders; none means record order.
  EXPECT_TRUE(OrdSetFocus("N"));
  EXPECT_EQ(wa_test::Walk(), (Recnos{5, 3, 6, 1, 4, 9, 8, 7}));
  EXPECT_FALSE(OrdSetFocus("nosuch"));
  EXPECT_EQ(OrdSetFocus(), "N");
  EXPECT_TRUE(OrdSetFocus(""));
  EXPECT_EQ(wa_test::Walk(), (Recnos{1, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(OrdSetFocus("name"));
  DbClearIndex();
  EXPECT_EQ(OrdSetFocus(), "");
  EXPECT_FALSE(OrdSetFocus("name"));
  EXPECT_EQ(wa_test::Walk(), (Recnos{1, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(WorkAreaOrders, Seek) {
  struct Case {
    const char* order;
    Value key;
    bool soft, last;
    bool found;
    std::uint32_t recno;  // 10: the end
  };
  const std::vector<Case> cases = {
      {"n", 3, false, false, true, 1},
      {"n", 3, false, true, true, 9},
      {"n", 1, false, false, true, 5},  // the first match (2) is hidden: the next one
      {"n", 1, false, true, true, 5},
      {"n", 2.5, false, false, false, 10},
      {"n", 2.5, true, false, false, 1},
      {"n", 0, true, false, false, 5},
      {"n", 9, true, false, false, 10},
      {"desc", 3, false, false, true, 9},
      {"desc", 3, false, true, true, 1},
      {"desc", 2.5, true, false, false, 6},
      {"desc", 0, true, false, false, 10},
      {"desc", 1, false, true, true, 5},  // the last match (2) is hidden: the one before it
      {"uniq", 3, false, false, true, 1},
      {"uniq", 1, false, false, false, 10},  // its one entry is hidden, the next key differs
      {"name", Value("al"), false, false, true, 1},  // a prefix matches
      {"name", Value("ala       x"), false, false, true, 1},  // cut to the key's length
      {"name", Value(std::string("Ł"_cp)), false, false, true, 7},
      {"name", Value("B"), false, false, true, 5},
      {"name", Value("Z"), false, false, false, 10},  // Zebra is hidden
      {"name", Value("Z"), true, false, false, 1},
      {"name", Value("Zz"), true, false, false, 1},  // small letters after capitals
  };
  OrdCreate(Path("n.ntx"), "n", "n");
  OrdCreate(Path("desc.ntx"), "desc", "n", "", {false, true});
  OrdCreate(Path("uniq.ntx"), "uniq", "n", "", {true, false});
  OrdCreate(Path("name.ntx"), "name", "name");
  Set(kSetDeleted, true);
  for (const auto& c : cases) {
    ASSERT_TRUE(OrdSetFocus(c.order));
    bool found = DbSeek(c.key, c.soft, c.last);
    std::string what = std::string(c.order) + " " + Var2Char(c.key) + (c.soft ? " soft" : "") +
                       (c.last ? " last" : "");
    EXPECT_EQ(found, c.found) << what;
    EXPECT_EQ(Found(), c.found) << what;
    EXPECT_EQ(RecNo(), c.recno) << what;
    EXPECT_EQ(Eof(), c.recno == 10u) << what;
  }
  // Setting 9 is the soft seek of the one-argument form.
  ASSERT_TRUE(OrdSetFocus("n"));
  Set(kSetSoftSeek, true);
  EXPECT_FALSE(DbSeek(Value(2.5)));
  EXPECT_EQ(RecNo(), 1u);
  // Navigation goes on from the record found.
  DbSkip();
  EXPECT_EQ(RecNo(), 4u);

  wa_test::Failures failures;
  EXPECT_FALSE(DbSeek(Value("3")));
  EXPECT_EQ(failures.codes, (std::vector<int>{kErrType}));
}

TEST_F(WorkAreaOrders, KeyWrittenWhileNavigating) {
  OrdCreate(Path("n.ntx"), "n", "n");
  DbGoTop();
  DbSkip(2);
  ASSERT_EQ(RecNo(), 3u);  // key 2
  FieldPut("n", 10);
  // The record moved to the end of the order: the next is the end.
  DbSkip();
  EXPECT_TRUE(Eof());
  DbSkip(-1);
  EXPECT_EQ(RecNo(), 3u);
  DbSkip(-1);
  EXPECT_EQ(RecNo(), 7u);
  EXPECT_EQ(wa_test::Walk(), (Recnos{2, 5, 6, 1, 4, 9, 8, 7, 3}));

  // Appended records take their place in the order.
  DbAppend();
  FieldPut("n", 0);
  DbGoTop();
  EXPECT_EQ(RecNo(), 10u);
  EXPECT_TRUE(DbSeek(Value(10)));
  EXPECT_EQ(RecNo(), 3u);

  // Deleting a record of a FOR order that reads the flag takes it out.
  OrdCreate(Path("live.ntx"), "live", "n", "!deleted()");
  EXPECT_EQ(wa_test::Walk(), (Recnos{10, 5, 6, 1, 4, 9, 8, 7, 3}));
  DbGoto(5);
  DbDelete();
  EXPECT_EQ(wa_test::Walk(), (Recnos{10, 6, 1, 4, 9, 8, 7, 3}));
}

}  // namespace
