// A structural index holding a tag whose key or FOR condition this engine
// cannot evaluate (a function of another program, a text it cannot read):
// the table opens and reads, and a change that would have to change that tag
// is refused through the handler before anything is written, naming the file,
// the tag and the expression. Changes the tag does not follow go ahead and
// leave its keys in the file exactly as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/index/cdx.h"
#include "platform/workarea/workarea.h"
#include "workarea_support.h"

namespace {

using namespace platform;
namespace cdx = platform::index::cdx;

class UnevaluableOrder : public wa_test::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    ASSERT_TRUE(DbeLoad("FOXDBE") && DbeLoad("CDXDBE") && DbeBuild("FOXCDX", "FOXDBE", "CDXDBE"));
    DbeSetDefault("FOXCDX");
    std::filesystem::remove(Path("t.cdx"));
    wa_test::MakeTable(Path("t.dbf"), {{"NAZWA", 'C', 10, 0}, {"Z", 'C', 1, 0}, {"LPP", 'N', 5, 0}, {"DATA", 'D', 8, 0}},
                       {{{Value("Ala"), Value("1"), Value(5), Value(Date::FromYmd(2024, 1, 1))}},
                        {{Value("Ola"), Value(" "), Value(3), Value(Date::FromYmd(2023, 5, 6))}, true},
                        {{Value("Ela"), Value("2"), Value(7), Value(Date::FromYmd(2022, 7, 8))}}});
    ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
    OrdCreate("", "LPP", "lpp");
    OrdCreate("", "NAZ", "upper(nazwa)");
    OrdCreate("", "FZ", "lpp", "isdigit(z)");
    OrdCreate("", "DT", "dtos(data)");
    DbCloseAll();
  }

  // Makes the engine unable to evaluate an expression of the file by
  // changing its bytes (the same length).
  void Patch(const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    std::string file = testsupport::ReadFile(Path("t.cdx"));
    std::size_t at = file.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    file.replace(at, from.size(), to);
    testsupport::WriteFile(Path("t.cdx"), file);
  }

  // The tag's description and keys as the file holds them now.
  index::TagData Tag(const std::string& name) {
    for (auto& tag : cdx::Parse(testsupport::ReadFile(Path("t.cdx"))))
      if (tag.info.name == name) return tag;
    ADD_FAILURE() << "no tag " << name;
    return {};
  }
};

struct Refused {
  const char* what;
  const char* patchFrom;
  const char* patchTo;
  std::function<void()> change;
  const char* tag;  // named in the failure
};

TEST_F(UnevaluableOrder, ChangesTheTagWouldFollowAreRefusedBeforeAnythingIsWritten) {
  const Refused cases[] = {
      {"field its FOR reads", "isdigit(z)", "xyzfunc(z)", [] { FieldPut("z", Value("7")); }, "FZ"},
      {"field its key reads", "isdigit(z)", "xyzfunc(z)", [] { FieldPut("lpp", Value(9)); }, "FZ"},
      {"append", "isdigit(z)", "xyzfunc(z)", [] { DbAppend(); }, "FZ"},
      {"delete flag", "isdigit(z)", "xyzfunc(z)", [] { DbDelete(); }, "FZ"},
      {"recall", "isdigit(z)", "xyzfunc(z)", [] { DbGoto(2); DbRecall(); }, "FZ"},
      {"pack", "isdigit(z)", "xyzfunc(z)", [] { DbPack(); }, "FZ"},
      // The key itself: 8-byte keys of no known type cannot be written back,
      // so no change may rewrite their file, not even one of another tag.
      {"another tag's field, 8-byte unknown key", "dtos(data)", "xyzq(data)",
       [] { FieldPut("nazwa", Value("Iza")); }, "DT"},
      {"a new tag in the file, 8-byte unknown key", "dtos(data)", "xyzq(data)",
       [] { OrdCreate("", "NEW", "nazwa"); }, "DT"},
      // A text that cannot even be split into tokens may read any field.
      {"any field, unreadable key", "upper(nazwa)", "upper;nazwa)", [] { FieldPut("lpp", Value(1)); }, "NAZ"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Patch(c.patchFrom, c.patchTo);
    const std::string table = testsupport::ReadFile(Path("t.dbf"));
    const std::string index = testsupport::ReadFile(Path("t.cdx"));
    {
      wa_test::Failures failures;
      ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
      EXPECT_TRUE(failures.codes.empty()) << "opening: " << failures.descriptions.front();
      DbGoto(1);
      c.change();
      ASSERT_EQ(failures.codes.size(), 1u);
      EXPECT_EQ(failures.codes[0], kErrExpression);
      const std::string& d = failures.descriptions[0];
      EXPECT_NE(d.find("t.cdx"), std::string::npos) << d;
      EXPECT_NE(d.find(std::string("znacznik ") + c.tag), std::string::npos) << d;
      EXPECT_NE(d.find(c.patchTo), std::string::npos) << d;
      DbCloseAll();
      EXPECT_EQ(failures.codes.size(), 1u);
    }
    EXPECT_EQ(testsupport::ReadFile(Path("t.dbf")), table);
    EXPECT_EQ(testsupport::ReadFile(Path("t.cdx")), index);
    ResetWorkAreasForTests();
  }
}

TEST_F(UnevaluableOrder, TheTableReadsAndOtherChangesKeepTheTagAsItWas) {
  Patch("isdigit(z)", "xyzfunc(z)");
  const index::TagData before = Tag("FZ");
  ASSERT_EQ(before.keys.recnos, (std::vector<std::uint32_t>{1, 3}));
  wa_test::Failures failures;
  ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
  // Record order and every order, the unevaluable one as its file holds it.
  EXPECT_EQ(wa_test::Walk(), (std::vector<std::uint32_t>{1, 2, 3}));
  ASSERT_TRUE(OrdSetFocus("FZ"));
  EXPECT_EQ(wa_test::Walk(), (std::vector<std::uint32_t>{1, 3}));
  DbGoto(3);
  DbSkip(-1);
  EXPECT_EQ(RecNo(), 1u);
  EXPECT_TRUE(DbSeek(Value(7)));
  EXPECT_EQ(RecNo(), 3u);
  EXPECT_EQ(FieldGet("nazwa").text(), "Ela       ");
  ASSERT_TRUE(OrdSetFocus("NAZ"));
  EXPECT_EQ(wa_test::Walk(), (std::vector<std::uint32_t>{1, 3, 2}));
  // A field the tag does not read: the other tags follow, it stays.
  DbGoto(2);
  FieldPut("nazwa", Value("Basia"));
  EXPECT_EQ(wa_test::Walk(), (std::vector<std::uint32_t>{1, 2, 3}));
  DbCloseAll();
  EXPECT_TRUE(failures.codes.empty()) << failures.descriptions.front();

  const index::TagData after = Tag("FZ");
  EXPECT_EQ(after.info.forExpr, "xyzfunc(z)");
  EXPECT_EQ(after.keys.recnos, before.keys.recnos);
  EXPECT_EQ(after.keys.keys, before.keys.keys);
  EXPECT_EQ(Tag("NAZ").keys.recnos, (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST_F(UnevaluableOrder, ARebuildWhoseKeyCannotBeCompiledLeavesTheFileAsItWas) {
  const std::string before = testsupport::ReadFile(Path("t.cdx"));
  wa_test::Failures failures;
  RebuildStructuralIndex(Path("t"), {{"LPP", "lpp"}, {"BAD", "xyzfunc(z)"}, {"NAZ", "upper(nazwa)"}});
  ASSERT_EQ(failures.codes.size(), 1u);
  EXPECT_EQ(failures.codes[0], kErrExpression);
  EXPECT_EQ(testsupport::ReadFile(Path("t.cdx")), before);
}

}  // namespace
