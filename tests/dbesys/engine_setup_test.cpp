// The engine set-up: settings, messages of engines that cannot be loaded, the
// default engine.
#include <gtest/gtest.h>

#include "dbesys/dbesys.h"
#include "platform/collation/collation.h"
#include "platform/console/dialogs.h"
#include "platform/dbe/dbe.h"
#include "platform/settings/settings.h"
#include "platform/text/cp852.h"
#include "platform/workarea/workarea.h"
#include "support/testsupport.h"

using namespace platform::literals;

namespace {

class EngineSetup : public ::testing::Test {
 protected:
  // Engines, settings and the list of shown boxes are shared by the whole process, so all are
  // cleared before a test reads them.
  void SetUp() override {
    testsupport::ResetPlatform();
    platform::dbe::ResetForTests();
    platform::ClearShownBoxes();
  }
  void TearDown() override {
    // The tests switch engines off by name; all four are switched on again here, whichever test
    // ran, so that the next one can load them.
    for (const char* e : {"DBFDBE", "NTXDBE", "FOXDBE", "CDXDBE"}) platform::DbeSetLoadableForTests(e, true);
    platform::dbe::ResetForTests();
    testsupport::ResetPlatform();
  }
  // Gathers the texts in the order the boxes were shown and checks on the way that each has the
  // single button OK.
  std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const auto& b : platform::ShownBoxes()) {
      texts.push_back(b.text);
      EXPECT_EQ(b.buttons, std::vector<std::string>{"OK"});
    }
    return texts;
  }
};

TEST_F(EngineSetup, AllEnginesLoadQuietlyAndTheCdxEngineIsTheDefault) {
  // The century is set before dbeSys, which picks the date format by it: "yyyy.mm.dd" here,
  // "yy.mm.dd" when it is off.
  platform::Set(platform::kSetCentury, true);
  dbeSys();
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(platform::DbeSetDefault(), "FOXCDX");
  EXPECT_EQ(platform::Set(platform::kSetDateFormat).text(), "yyyy.mm.dd");
  EXPECT_EQ(platform::Set(platform::kSetEngineSetupFirst).number(), 1);
  EXPECT_EQ(platform::Set(platform::kSetEngineSetupLast).number(), 0);
  EXPECT_EQ(platform::CurrentCollation(), 16);
  EXPECT_LT(platform::CollateCompare("Zebra"_cp, "ala"_cp), 0);
  // The engine settings, read back through the old value a second call answers.
  EXPECT_EQ(platform::DbeInfo(platform::kDbeData, platform::kDbeDataSetupSwitch, true), platform::Value(true));
  // The call sets a value and answers the one before it. Passing the expected value again leaves
  // the setting as it was.
  EXPECT_EQ(platform::DbeInfo(platform::kDbeOrder, platform::kDbeOrderSetupFirst, 2), platform::Value(2));
  EXPECT_EQ(platform::DbeInfo(platform::kDbeOrder, platform::kDbeOrderSetupSecond, 2), platform::Value(2));
}

TEST_F(EngineSetup, WithoutTheCenturyTheYearHasTwoDigits) {
  platform::Set(platform::kSetCentury, false);
  dbeSys();
  EXPECT_EQ(platform::Set(platform::kSetDateFormat).text(), "yy.mm.dd");
}

TEST_F(EngineSetup, AnEngineThatCannotBeLoadedIsReportedAndTheSetUpGoesOn) {
  platform::DbeSetLoadableForTests("DBFDBE", false);
  dbeSys();
  // The NTX engine is still loaded and the combination still tried (and reported);
  // the CDX engines are set up as usual.
  EXPECT_EQ(Messages(), (std::vector<std::string>{std::string("Nie mogę załadować DBF-DBE"_cp),
                                                  std::string("Nie mogę utworzyć DBF-NTX (engine)"_cp)}));
  // FOXCDX does not rest on the engine that is missing, so it still becomes the default.
  EXPECT_EQ(platform::DbeSetDefault(), "FOXCDX");
}

// With two engines off, each brings down the combination built on it, which makes four messages.
// Their order is the order of the set-up: the NTX engine, its combination, the CDX engine, its
// combination.
TEST_F(EngineSetup, EveryFailedStepHasItsOwnMessage) {
  platform::DbeSetLoadableForTests("CDXDBE", false);
  platform::DbeSetLoadableForTests("NTXDBE", false);
  dbeSys();
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            std::string("Nie mogę załadować NTX-DBE"_cp), std::string("Nie mogę utworzyć DBF-NTX (engine)"_cp),
                            std::string("Nie mogę załadować CDX-DBE"_cp), std::string("Nie mogę utworzyć FOX-CDX (engine)"_cp)}));
}

}  // namespace
