#include <gtest/gtest.h>

#include <filesystem>

#include "orvel_lib/orvel_lib.h"
#include "platform/console/console.h"
#include "platform/console/dialogs.h"
#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "support/testsupport.h"

namespace {

class Library : public testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    platform::ConsoleResetForTests();
    cd_.emplace(dir_.path());
  }
  void TearDown() override {
    cd_.reset();
    platform::ConsoleResetForTests();
    testsupport::ResetPlatform();
  }
  testsupport::TempDir dir_;
  std::optional<testsupport::ChangeDir> cd_;
};

TEST_F(Library, SLWritesTheNumberWithoutBlanks) {
  EXPECT_EQ(orvel::SL(0, 0), "0");
  EXPECT_EQ(orvel::SL(7, 0), "7");
  EXPECT_EQ(orvel::SL(1000, 0), "1000");
  EXPECT_EQ(orvel::SL(-42, 0), "-42");
  EXPECT_EQ(orvel::SL(12345678901.0, 0), "12345678901");
  EXPECT_EQ(orvel::SL(2.5, 1), "2.5");
}

TEST_F(Library, MkdirCreatesAndAcceptsAnExistingFolder) {
  EXPECT_TRUE(orvel::MKDIR(".\\temp"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "temp"));
  testsupport::WriteFile(dir_ / "temp" / "keep", "k");
  EXPECT_TRUE(orvel::MKDIR(".\\temp"));
  EXPECT_EQ(testsupport::ReadFile(dir_ / "temp" / "keep"), "k");
}

TEST_F(Library, WritefileReplacesTheWholeFile) {
  orvel::MKDIR(".\\temp");
  std::string big(5000, 'a'), small("b\r\n\0c", 5);
  EXPECT_TRUE(orvel::WRITEFILE(".\\temp\\error.log", big));
  EXPECT_TRUE(orvel::WRITEFILE(".\\temp\\error.log", small));
  EXPECT_EQ(testsupport::ReadFile(dir_ / "temp" / "error.log"), small);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "temp"), {}), 1) << "no temporary left";
}

TEST_F(Library, WritefileThatCannotWriteGoesToTheHandler) {
  platform::ErrorPtr seen;
  platform::ErrorBlock([&](const platform::ErrorPtr& e) {
    seen = e;
    return platform::Value(false);
  });
  EXPECT_FALSE(orvel::WRITEFILE(".\\missing\\error.log", "x"));
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->operation, platform::Value("WRITEFILE"));
  EXPECT_EQ(seen->fileName, platform::Value(".\\missing\\error.log"));
  EXPECT_FALSE(seen->osCode.Empty());
}

TEST_F(Library, Sygnal1AnswersOneOnlyForTheFirstButton) {
  for (auto [answer, expected] : {std::pair{1, 1}, {2, 2}, {0, 2}}) {
    platform::ClearShownBoxes();
    platform::QueueBoxAnswer(answer);
    EXPECT_EQ(orvel::SYGNAL1(18, 0, "pierwsza", "druga", " TAK ", " NIE "), expected);
    ASSERT_EQ(platform::ShownBoxes().size(), 1u);
    EXPECT_EQ(platform::ShownBoxes()[0].lines, (std::vector<std::string>{"pierwsza", "druga"}));
    EXPECT_EQ(platform::ShownBoxes()[0].buttons, (std::vector<std::string>{" TAK ", " NIE "}));
  }
}

TEST_F(Library, SygnalShowsTheMessageWithOneButton) {
  orvel::SYGNAL(18, 0, "Zamykanie zablokowane", "nspac", 300);
  ASSERT_EQ(platform::ShownBoxes().size(), 1u);
  EXPECT_EQ(platform::ShownBoxes()[0].lines, std::vector<std::string>{"Zamykanie zablokowane"});
  EXPECT_EQ(platform::ShownBoxes()[0].buttons.size(), 1u);
}

TEST_F(Library, NerkaIsTheComputerName) {
  EXPECT_EQ(orvel::NERKA(), platform::ComputerName());
  EXPECT_FALSE(orvel::NERKA().empty());
}

}  // namespace
