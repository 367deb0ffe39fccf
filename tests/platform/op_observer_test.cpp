// The timing of the platform's heavier calls: an observer set from outside is
// told each call's name and time, once a call; without one nothing is told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/settings/settings.h"
#include "platform/stats/op_stats.h"
#include "platform/workarea/workarea.h"
#include "workarea_support.h"

namespace {

using namespace platform;

class OpObserverTest : public wa_test::AreaTest {
 protected:
  void TearDown() override {
    SetOpObserver({});
    AreaTest::TearDown();
  }
};

TEST_F(OpObserverTest, NamesEachTimedCallOnce) {
  ASSERT_TRUE(DbeLoad("FOXDBE") && DbeLoad("CDXDBE") && DbeBuild("FOXCDX", "FOXDBE", "CDXDBE"));
  DbeSetDefault("FOXCDX");
  Set(kSetExclusive, true);  // a pack needs exclusive use
  wa_test::MakeTable(Path("t.dbf"), {{"LPP", 'N', 5, 0}}, {{{Value(3)}}, {{Value(1)}}, {{Value(2)}}});

  std::vector<std::string> told;
  bool negative = false;
  SetOpObserver([&](std::string_view operation, double seconds) {
    told.emplace_back(operation);
    negative = negative || seconds < 0;
  });
  ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
  OrdCreate("", "LPP", "lpp");
  DbEval([] {});
  DbGoTop();
  DbDelete();
  DbPack();
  DbCloseAll();
  RebuildStructuralIndex(Path("t"), {{"LPP", "lpp"}});
  EXPECT_EQ(told, (std::vector<std::string>{"DbUseArea", "OrdCreate", "DbEval", "DbDelete", "DbPack",
                                            "RebuildStructuralIndex"}));
  EXPECT_FALSE(negative);

  SetOpObserver({});
  ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
  DbGoTop();
  DbDelete();
  DbPack();
  DbCloseAll();
  EXPECT_EQ(told.size(), 6u);
}

}  // namespace
